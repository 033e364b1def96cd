// Placeholder until read-aloud exists: finished answers are not read.
export function useLectureAuto(): void {}
