// Placeholder: the fold of run events into the store (threads, tasks, graph nodes, approvals,
// journal) is written with the conversation screens. Until then events are dropped; the
// fold must never throw for an event it does not know.
export function appliquerEvenement(_evenement: unknown): void {}
