export interface Dessin {
  vb: string;
  bg?: string;
  orbit?: string;
  human?: string;
  core?: string;
  d?: string;
  word?: string;
  wx?: number;
  wy?: number;
}
