// The centre API's endpoints: method, path after "public/apps/" and body of each.
// Path parameters that come from outside (codes and ids) are percent-encoded; section
// names are fixed words and go in as they are.

import type { CentreMethod } from "../shell/bridge";
import type { SectionName } from "../content/package";

export interface Endpoint {
  readonly method: CentreMethod;
  readonly path: string;
  readonly body?: unknown;
}

const enc = encodeURIComponent;

export interface JoinBody {
  readonly feedback_language: string;
  readonly name?: string;
}

export interface SaveAnswersBody {
  readonly section: SectionName;
  readonly answers: Readonly<Record<string, string>>;
  readonly seq: number;
}

export const endpoints = {
  /** The link check: the centre's name, the candidate's name and whether AI assessment is on. */
  me: (): Endpoint => ({ method: "GET", path: "diraz/me/" }),
  room: (code: string): Endpoint => ({ method: "GET", path: `diraz/rooms/${enc(code)}/` }),
  join: (code: string, body: JoinBody): Endpoint => ({ method: "POST", path: `diraz/rooms/${enc(code)}/join/`, body }),
  attempts: (): Endpoint => ({ method: "GET", path: "diraz/attempts/" }),
  attempt: (id: string): Endpoint => ({ method: "GET", path: `diraz/attempts/${enc(id)}/` }),
  package: (id: string): Endpoint => ({ method: "GET", path: `diraz/attempts/${enc(id)}/package/` }),
  startSection: (id: string, section: SectionName): Endpoint => ({
    method: "POST",
    path: `diraz/attempts/${enc(id)}/sections/${section}/start/`,
    body: {},
  }),
  saveAnswers: (id: string, body: SaveAnswersBody): Endpoint => ({
    method: "PUT",
    path: `diraz/attempts/${enc(id)}/answers/`,
    body,
  }),
  submitSection: (id: string, section: SectionName): Endpoint => ({
    method: "POST",
    path: `diraz/attempts/${enc(id)}/sections/${section}/submit/`,
    body: {},
  }),
  submitAttempt: (id: string): Endpoint => ({ method: "POST", path: `diraz/attempts/${enc(id)}/submit/`, body: {} }),
  submitAssessment: (body: unknown): Endpoint => ({ method: "POST", path: "writer/assessments/", body }),
  assessment: (id: string): Endpoint => ({ method: "GET", path: `writer/assessments/${enc(id)}/` }),
} as const;
