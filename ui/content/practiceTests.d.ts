// The practice tests compiled from assets/practice/ at build time (vite.config.ts).
declare module "virtual:practice-tests" {
  export interface PracticeTestModule {
    /** The catalogue card: {id, title, variant, outline, topics}. */
    card: unknown;
    /** The test package. */
    load(): Promise<{ default: unknown }>;
    /** {card, transcript?}: the transcript when the source has one. */
    companion(): Promise<{ default: unknown }>;
  }
  export const practiceTests: readonly PracticeTestModule[];
}
