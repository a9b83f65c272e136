// The records that cross from the native side to the page: command replies
// and event payloads, one type per record, keys as the native writer names
// them. Integers arrive as JSON numbers (64-bit ids stay below 2^53 in
// practice); 32-bit floats may arrive as null when not finite.

/** Classification code: 0 unclassified, 1 serif, 2 sans serif, 3 slab,
 *  4 script, 5 display, 6 monospace, 7 symbol. */
export type Category = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7;

/** Outline code: 0 TrueType, 1 CFF, 2 CFF2, 3 none of these (bitmap). */
export type OutlineKind = 0 | 1 | 2 | 3;

export type SortKey = 'name' | 'added' | 'styles' | 'glyphs' | 'weight';

/** The search filter of query_faces, query_families and set_active_filter.
 *  Every key may be absent; absent means "no condition". */
export interface Filter {
  text?: string;
  categories?: number[];
  scripts?: string[];
  weight_min?: number | null;
  weight_max?: number | null;
  width_min?: number | null;
  width_max?: number | null;
  italic?: boolean | null;
  variable?: boolean | null;
  color?: boolean | null;
  favorite?: boolean | null;
  active?: boolean | null;
  collection_id?: number | null;
  folder_id?: number | null;
  duplicates?: boolean;
  min_glyphs?: number | null;
  added_since?: number | null;
  sort?: SortKey;
  descending?: boolean;
}

/** One face in a list. */
export interface FaceRow {
  id: number;
  family: string;
  style: string;
  full_name: string;
  postscript: string;
  weight: number;
  width: number;
  italic: boolean;
  variable: boolean;
  active: boolean;
  favorite: boolean;
  category: Category;
  /** Script bit number, 255 for none. */
  primary_script: number;
  glyphs: number;
  path: string;
}

/** One family in a list; told apart from FaceRow by "styles". */
export interface FamilyRow {
  family: string;
  styles: number;
  /** The representative face. */
  face_id: number;
  style: string;
  variable: boolean;
  /** Number of active faces. */
  active: number;
  /** Number of favourite faces. */
  favorite: number;
  category: Category;
  primary_script: number;
}

export interface FacePage {
  total: number;
  offset: number;
  rows: FaceRow[];
}

export interface FamilyPage {
  total: number;
  offset: number;
  rows: FamilyRow[];
}

/** One variation axis; limits are null when not finite. */
export interface Axis {
  tag: string;
  min: number | null;
  default: number | null;
  max: number | null;
}

/** The face record under "info" of FaceDetail. */
export interface FaceInfo {
  face_index: number;
  family: string;
  style: string;
  full_name: string;
  postscript: string;
  version: string;
  designer: string;
  foundry: string;
  vendor: string;
  license: string;
  license_url: string;
  copyright: string;
  weight: number;
  width: number;
  italic: boolean;
  mono: boolean;
  category: Category;
  variable: boolean;
  axes: Axis[];
  instances: number;
  glyphs: number;
  chars: number;
  /** Script bit set (bit n = entry n of scripts_list). */
  scripts: number;
  primary_script: number;
  outline: OutlineKind;
  color: boolean;
  fs_type: number;
}

/** [path, version] of another version of the same style. */
export type OtherVersion = [path: string, version: string];

export interface FaceDetail {
  id: number;
  path: string;
  size: number;
  info: FaceInfo;
  favorite: boolean;
  active: boolean;
  /** Paths of identical copies. */
  duplicates: string[];
  other_versions: OtherVersion[];
  /** Ids of the collections that hold the face. */
  collections: number[];
}

export interface FolderRow {
  id: number;
  path: string;
  files: number;
  faces: number;
}

export interface CollectionRow {
  id: number;
  name: string;
  parent_id: number | null;
  color: string | null;
  faces: number;
}

export interface LibraryStats {
  files: number;
  faces: number;
  families: number;
  active: number;
  favorites: number;
  errors: number;
  duplicates: number;
}

export interface ActivationResult {
  /** Font files whose active state was written. */
  changed: number;
  /** Paths the system refused. */
  failed: string[];
}

/** [code point, glyph id]. */
export type CharMapEntry = [codePoint: number, glyphId: number];

/** [key, label]; an entry's index in scripts_list is its script bit. */
export type ScriptEntry = [key: string, label: string];

export type ScanPhase = 'walking' | 'reading' | 'writing' | 'done';

/** Payload of "scan://progress". */
export interface ScanProgress {
  folder: string;
  phase: ScanPhase;
  done: number;
  total: number;
}

export interface ScanReport {
  found: number;
  unchanged: number;
  added_or_changed: number;
  removed: number;
  faces: number;
  errors: number;
  cancelled: boolean;
  millis: number;
}

/** Payload of "scan://done". */
export interface ScanDone {
  folders: number;
  report: ScanReport;
  error: string | null;
}

/** Payload of "activation://restored": [files counted as loaded, files refused]. */
export type RestoreSummary = [loaded: number, refused: number];

/** Payload of "drag://drop". */
export interface DropPayload {
  paths: string[];
}
