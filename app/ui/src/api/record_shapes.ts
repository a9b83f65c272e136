// The JSON shape of every record that crosses from the native side: each
// command's reply and each event's payload, with the width of every number.
// The compiler holds each shape to its type in types.ts (a key missing, a key
// too many or a kind that does not fit the field's type fails to compile),
// and shapeProblems holds a real reply to its shape, so a test that passes
// the native side's answers through it finds where the two sides disagree.
import type { CommandApi } from './commands';
import type { EventMap } from './events';
import type {
  ActivationResult, Axis, CharMapEntry, CollectionRow, FaceDetail, FaceInfo, FacePage, FaceRow,
  FamilyPage, FamilyRow, FolderRow, LibraryStats, OtherVersion, ScanReport, ScriptEntry,
} from './types';

/** JSON integers by the native writer's widths. */
export type IntegerKind = 'i64' | 'u8' | 'u16' | 'u32' | 'u64' | 'u128';

/** What one JSON value must be: null, a boolean, a text, a text or null, an
 *  integer of a width, an i64 or null, a 32-bit float or null (null when not
 *  finite), one of a few values, a list, a fixed-length array, or an object
 *  with exactly the given keys. */
export type Shape =
  | 'null' | 'boolean' | 'text' | 'text?' | IntegerKind | 'i64?' | 'f32?'
  | { readonly oneOf: readonly (string | number)[] }
  | { readonly list: Shape }
  | { readonly tuple: readonly Shape[] }
  | { readonly record: { readonly [key: string]: Shape } };

/** The shapes a value of type T may be given. */
export type ShapeOf<T> =
  [T] extends [null] ? 'null'
  : [T] extends [boolean] ? 'boolean'
  : [T] extends [string] ? (string extends T ? 'text' : { readonly oneOf: readonly T[] })
  : [T] extends [number] ? (number extends T ? IntegerKind : { readonly oneOf: readonly T[] })
  : [T] extends [string | null] ? 'text?'
  : [T] extends [number | null] ? 'i64?' | 'f32?'
  : [T] extends [readonly [infer A, infer B]] ? { readonly tuple: readonly [ShapeOf<A>, ShapeOf<B>] }
  : [T] extends [readonly (infer E)[]] ? { readonly list: ShapeOf<E> }
  : { readonly record: { readonly [K in keyof T]-?: ShapeOf<T[K]> } };

const CategoryShape = { oneOf: [0, 1, 2, 3, 4, 5, 6, 7] } as const;

const FaceRowShape: ShapeOf<FaceRow> = {
  record: {
    id: 'i64', family: 'text', style: 'text', full_name: 'text', postscript: 'text', weight: 'u16',
    width: 'u16', italic: 'boolean', variable: 'boolean', active: 'boolean', favorite: 'boolean',
    category: CategoryShape, primary_script: 'u8', glyphs: 'u16', path: 'text',
  },
};

const FamilyRowShape: ShapeOf<FamilyRow> = {
  record: {
    family: 'text', styles: 'i64', face_id: 'i64', style: 'text', variable: 'boolean',
    active: 'i64', favorite: 'i64', category: CategoryShape, primary_script: 'u8',
  },
};

const FacePageShape: ShapeOf<FacePage> = {
  record: { total: 'i64', offset: 'i64', rows: { list: FaceRowShape } },
};

const FamilyPageShape: ShapeOf<FamilyPage> = {
  record: { total: 'i64', offset: 'i64', rows: { list: FamilyRowShape } },
};

const AxisShape: ShapeOf<Axis> = {
  record: { tag: 'text', min: 'f32?', default: 'f32?', max: 'f32?' },
};

const FaceInfoShape: ShapeOf<FaceInfo> = {
  record: {
    face_index: 'u32', family: 'text', style: 'text', full_name: 'text', postscript: 'text',
    version: 'text', designer: 'text', foundry: 'text', vendor: 'text', license: 'text',
    license_url: 'text', copyright: 'text', weight: 'u16', width: 'u16', italic: 'boolean',
    mono: 'boolean', category: CategoryShape, variable: 'boolean', axes: { list: AxisShape },
    instances: 'u16', glyphs: 'u16', chars: 'u32', scripts: 'u64', primary_script: 'u8',
    outline: { oneOf: [0, 1, 2, 3] }, color: 'boolean', fs_type: 'u16',
  },
};

const OtherVersionShape: ShapeOf<OtherVersion> = { tuple: ['text', 'text'] };

const FaceDetailShape: ShapeOf<FaceDetail> = {
  record: {
    id: 'i64', path: 'text', size: 'i64', info: FaceInfoShape, favorite: 'boolean',
    active: 'boolean', duplicates: { list: 'text' }, other_versions: { list: OtherVersionShape },
    collections: { list: 'i64' },
  },
};

const FolderRowShape: ShapeOf<FolderRow> = {
  record: { id: 'i64', path: 'text', files: 'i64', faces: 'i64' },
};

const CollectionRowShape: ShapeOf<CollectionRow> = {
  record: { id: 'i64', name: 'text', parent_id: 'i64?', color: 'text?', faces: 'i64' },
};

const LibraryStatsShape: ShapeOf<LibraryStats> = {
  record: {
    files: 'i64', faces: 'i64', families: 'i64', active: 'i64', favorites: 'i64', errors: 'i64',
    duplicates: 'i64',
  },
};

const ActivationResultShape: ShapeOf<ActivationResult> = {
  record: { changed: 'u64', failed: { list: 'text' } },
};

const CharMapEntryShape: ShapeOf<CharMapEntry> = { tuple: ['u32', 'u16'] };

const ScriptEntryShape: ShapeOf<ScriptEntry> = { tuple: ['text', 'text'] };

/** The reply of each CommandApi method. */
export const ReplyShapes: { readonly [M in keyof CommandApi]: ShapeOf<Awaited<ReturnType<CommandApi[M]>>> } = {
  stats: LibraryStatsShape,
  folders: { list: FolderRowShape },
  addFolder: 'boolean',
  addFolders: 'boolean',
  removeFolder: 'null',
  rescan: 'boolean',
  cancelScan: 'null',
  isScanning: 'boolean',
  suggestedFolders: { list: 'text' },
  families: FamilyPageShape,
  faces: FacePageShape,
  familyFaces: { list: FaceRowShape },
  faceDetail: FaceDetailShape,
  charMap: { list: CharMapEntryShape },
  scripts: { list: ScriptEntryShape },
  setFavorite: 'null',
  setActive: ActivationResultShape,
  setActiveFilter: ActivationResultShape,
  deactivateAll: ActivationResultShape,
  collections: { list: CollectionRowShape },
  createCollection: 'i64',
  renameCollection: 'null',
  deleteCollection: 'null',
  collectionAdd: 'null',
  collectionRemove: 'null',
  getSetting: 'text?',
  setSetting: 'null',
};

const ScanReportShape: ShapeOf<ScanReport> = {
  record: {
    found: 'u64', unchanged: 'u64', added_or_changed: 'u64', removed: 'u64', faces: 'u64',
    errors: 'u64', cancelled: 'boolean', millis: 'u128',
  },
};

/** The events the native side's own code sends (the drag events come from
 *  the web view). */
export type NativeEventName = 'scan://progress' | 'scan://done' | 'activation://restored';

/** The payload of each event the native side sends. */
export const EventShapes: { readonly [E in NativeEventName]: ShapeOf<EventMap[E]> } = {
  'scan://progress': {
    record: {
      folder: 'text', phase: { oneOf: ['walking', 'reading', 'writing', 'done'] }, done: 'u64',
      total: 'u64',
    },
  },
  'scan://done': { record: { folders: 'u64', report: ScanReportShape, error: 'text?' } },
  'activation://restored': { tuple: ['u64', 'u64'] },
};

const IntegerLimits: Record<IntegerKind, [number, number]> = {
  i64: [-(2 ** 63), 2 ** 63],
  u8: [0, 255],
  u16: [0, 65535],
  u32: [0, 2 ** 32 - 1],
  u64: [0, 2 ** 64],
  u128: [0, 2 ** 128],
};

const isInteger = (kind: IntegerKind, v: unknown): boolean =>
  typeof v === 'number' && Number.isInteger(v) && v >= IntegerLimits[kind][0] && v <= IntegerLimits[kind][1];

const shown = (v: unknown): string => (v === undefined ? 'nothing' : JSON.stringify(v));

/** Where `value` (parsed JSON) differs from `shape`: one text per difference,
 *  "<path>: <what>", the path starting at `path` (".key" for a member, "[i]"
 *  for an element). Empty when it fits. When `filled` is given, the path of
 *  each list that holds elements and of each "or null" value that is not null
 *  is added to it, written as fillablePaths writes it. */
export function shapeProblems(shape: Shape, value: unknown, path: string, filled?: Set<string>): string[] {
  return walk(shape, value, path, path, filled);
}

/** Every path that shapeProblems may add to `filled`: each list and each "or
 *  null" value of `shape`, with "[]" for the elements of a list. */
export function fillablePaths(shape: Shape, path: string): string[] {
  if (typeof shape === 'string') return shape.endsWith('?') ? [path] : [];
  if ('oneOf' in shape) return [];
  if ('list' in shape) return [path, ...fillablePaths(shape.list, `${path}[]`)];
  if ('tuple' in shape) return shape.tuple.flatMap((element, i) => fillablePaths(element, `${path}[${i}]`));
  return Object.entries(shape.record).flatMap(([key, field]) => fillablePaths(field, `${path}.${key}`));
}

// `where` names the value in problems; `slot` is its path in fillablePaths' form.
function walk(shape: Shape, value: unknown, where: string, slot: string, filled?: Set<string>): string[] {
  const problem = (what: string) => [`${where}: ${what}, not ${shown(value)}`];
  if (typeof shape === 'string') {
    if (shape.endsWith('?') && value !== null) filled?.add(slot);
    switch (shape) {
      case 'null':
        return value === null ? [] : problem('null');
      case 'boolean':
        return typeof value === 'boolean' ? [] : problem('a boolean');
      case 'text':
        return typeof value === 'string' ? [] : problem('a text');
      case 'text?':
        return value === null || typeof value === 'string' ? [] : problem('a text or null');
      case 'i64?':
        return value === null || isInteger('i64', value) ? [] : problem('an i64 or null');
      case 'f32?':
        return value === null || (typeof value === 'number' && Number.isFinite(value))
          ? [] : problem('a number or null');
      default:
        return isInteger(shape, value) ? [] : problem(`an integer of kind ${shape}`);
    }
  }
  if ('oneOf' in shape) {
    return shape.oneOf.includes(value as string | number) ? [] : problem(`one of ${JSON.stringify(shape.oneOf)}`);
  }
  if ('list' in shape) {
    if (!Array.isArray(value)) return problem('a list');
    if (value.length > 0) filled?.add(slot);
    return value.flatMap((element, i) => walk(shape.list, element, `${where}[${i}]`, `${slot}[]`, filled));
  }
  if ('tuple' in shape) {
    if (!Array.isArray(value) || value.length !== shape.tuple.length) {
      return problem(`an array of ${shape.tuple.length}`);
    }
    return shape.tuple.flatMap((element, i) => walk(element, value[i], `${where}[${i}]`, `${slot}[${i}]`, filled));
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return problem('an object');
  const record = value as Record<string, unknown>;
  const extra = Object.keys(record).filter((key) => !Object.hasOwn(shape.record, key));
  return [
    ...Object.entries(shape.record).flatMap(([key, field]) =>
      Object.hasOwn(record, key)
        ? walk(field, record[key], `${where}.${key}`, `${slot}.${key}`, filled)
        : [`${where}.${key}: missing`]),
    ...extra.map((key) => `${where}.${key}: not a key of the page's record`),
  ];
}
