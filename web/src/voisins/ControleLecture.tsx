// Placeholder until read-aloud exists: nothing is ever being read.
export function ControleLecture() {
  return null;
}
