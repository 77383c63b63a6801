// The Listening transcript of a practice test: what is said in each recording and
// when each line starts. It is written in the test's source (transcript.txt) and
// compiled beside the package; tools/practice-audio makes the recordings from it,
// so the `at` times are the times in the recordings.

export interface TranscriptLine {
  /** The speaker's name, one of the part's `speakers`. */
  speaker: string;
  /** Seconds from the start of the recording. */
  at: number;
  text: string;
}

/** A speaker and the synthesised voice the recording gives it. */
export interface TranscriptSpeaker {
  name: string;
  voice: string;
  pitch: number;
  speed: number;
}

export interface TranscriptPart {
  number: number;
  title: string;
  /** Length of the recording in seconds, to one decimal. */
  seconds: number;
  speakers: TranscriptSpeaker[];
  lines: TranscriptLine[];
}

export interface TranscriptDocument {
  parts: TranscriptPart[];
}
