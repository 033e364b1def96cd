// Areas that move the window when dragged; the native shell starts the move on a press inside them.
export const GLISSER = { 'data-drag-region': '' } as const;
