// CommandApi: one method per native command, with the argument keys the
// native side reads and the reply types it writes.
import type {
  ActivationResult, CharMapEntry, CollectionRow, FaceDetail, FacePage, FaceRow, FamilyPage, Filter,
  FolderRow, LibraryStats, ScriptEntry,
} from './types';
import { errorText, type Send } from './bridge';

export interface CommandApi {
  stats(): Promise<LibraryStats>;
  folders(): Promise<FolderRow[]>;
  addFolder(path: string): Promise<boolean>;
  addFolders(paths: string[]): Promise<boolean>;
  /** Exists for completeness; the interface offers no way to remove a folder. */
  removeFolder(id: number): Promise<null>;
  rescan(): Promise<boolean>;
  cancelScan(): Promise<null>;
  isScanning(): Promise<boolean>;
  suggestedFolders(): Promise<string[]>;
  families(filter: Filter, offset: number, limit: number): Promise<FamilyPage>;
  faces(filter: Filter, offset: number, limit: number): Promise<FacePage>;
  familyFaces(family: string): Promise<FaceRow[]>;
  faceDetail(id: number): Promise<FaceDetail>;
  charMap(id: number): Promise<CharMapEntry[]>;
  scripts(): Promise<ScriptEntry[]>;
  setFavorite(ids: number[], on: boolean): Promise<null>;
  setActive(ids: number[], on: boolean): Promise<ActivationResult>;
  setActiveFilter(filter: Filter, on: boolean): Promise<ActivationResult>;
  deactivateAll(): Promise<ActivationResult>;
  collections(): Promise<CollectionRow[]>;
  createCollection(name: string, color: string | null): Promise<number>;
  renameCollection(id: number, name: string): Promise<null>;
  deleteCollection(id: number): Promise<null>;
  collectionAdd(id: number, faces: number[]): Promise<null>;
  collectionRemove(id: number, faces: number[]): Promise<null>;
  getSetting(key: string): Promise<string | null>;
  setSetting(key: string, value: string): Promise<null>;
}

/** How the native side reads an argument: the kinds of its argument tables. */
export type ArgKind =
  'integer' | 'text' | 'boolean' | 'integer list' | 'text list' | 'optional text' | 'filter';

/** The kind of a method parameter of type T. */
type ArgKindOf<T> =
  [T] extends [number] ? 'integer'
  : [T] extends [string] ? 'text'
  : [T] extends [boolean] ? 'boolean'
  : [T] extends [number[]] ? 'integer list'
  : [T] extends [string[]] ? 'text list'
  : [T] extends [string | null] ? 'optional text'
  : [T] extends [Filter] ? 'filter'
  : never;

/** [command, one [key, kind] per parameter of the method, in its order]. */
type CommandEntry<P extends unknown[]> =
  readonly [string, { readonly [I in keyof P]: readonly [string, ArgKindOf<P[I]>] }];

/** Method name → [command, [argument key, kind] in the order the method takes
 *  them]. The compiler holds each kind to the method's parameter type; a test
 *  holds names, keys and kinds to the native argument tables. */
export const CommandTable = {
  stats: ['library_stats', []],
  folders: ['list_folders', []],
  addFolder: ['add_folder', [['path', 'text']]],
  addFolders: ['add_folders', [['paths', 'text list']]],
  removeFolder: ['remove_folder', [['id', 'integer']]],
  rescan: ['rescan', []],
  cancelScan: ['cancel_scan', []],
  isScanning: ['is_scanning', []],
  suggestedFolders: ['suggested_folders', []],
  families: ['query_families', [['filter', 'filter'], ['offset', 'integer'], ['limit', 'integer']]],
  faces: ['query_faces', [['filter', 'filter'], ['offset', 'integer'], ['limit', 'integer']]],
  familyFaces: ['family_faces', [['family', 'text']]],
  faceDetail: ['face_detail', [['id', 'integer']]],
  charMap: ['char_map', [['id', 'integer']]],
  scripts: ['scripts_list', []],
  setFavorite: ['set_favorite', [['ids', 'integer list'], ['on', 'boolean']]],
  setActive: ['set_active', [['ids', 'integer list'], ['on', 'boolean']]],
  setActiveFilter: ['set_active_filter', [['filter', 'filter'], ['on', 'boolean']]],
  deactivateAll: ['deactivate_all', []],
  collections: ['list_collections', []],
  createCollection: ['create_collection', [['name', 'text'], ['color', 'optional text']]],
  renameCollection: ['rename_collection', [['id', 'integer'], ['name', 'text']]],
  deleteCollection: ['delete_collection', [['id', 'integer']]],
  collectionAdd: ['collection_add', [['id', 'integer'], ['faces', 'integer list']]],
  collectionRemove: ['collection_remove', [['id', 'integer'], ['faces', 'integer list']]],
  getSetting: ['get_setting', [['key', 'text']]],
  setSetting: ['set_setting', [['key', 'text'], ['value', 'text']]],
} as const satisfies { readonly [M in keyof CommandApi]: CommandEntry<Parameters<CommandApi[M]>> };

/** Builds CommandApi over a sender. Each method resolves with the parsed
 *  reply, or rejects with an Error whose message is the command's error
 *  text unchanged (a reply that is not JSON rejects too). */
export function createCommandApi(send: Send): CommandApi {
  const api: Record<string, (...values: unknown[]) => Promise<unknown>> = {};
  for (const [method, [command, params]] of Object.entries(CommandTable)) {
    api[method] = async (...values: unknown[]) => {
      const args: Record<string, unknown> = {};
      params.forEach(([key], i) => {
        args[key] = values[i];
      });
      let reply: string;
      try {
        reply = await send(command, args);
      } catch (error) {
        throw new Error(errorText(error));
      }
      return JSON.parse(reply) as unknown;
    };
  }
  return api as unknown as CommandApi;
}
