// Placeholder until updates exist: nothing is checked.
export function useVerificationMajAuto(): void {}
