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

/** Method name → [command, argument keys in the order the method takes them]. */
export const CommandTable = {
  stats: ['library_stats', []],
  folders: ['list_folders', []],
  addFolder: ['add_folder', ['path']],
  addFolders: ['add_folders', ['paths']],
  removeFolder: ['remove_folder', ['id']],
  rescan: ['rescan', []],
  cancelScan: ['cancel_scan', []],
  isScanning: ['is_scanning', []],
  suggestedFolders: ['suggested_folders', []],
  families: ['query_families', ['filter', 'offset', 'limit']],
  faces: ['query_faces', ['filter', 'offset', 'limit']],
  familyFaces: ['family_faces', ['family']],
  faceDetail: ['face_detail', ['id']],
  charMap: ['char_map', ['id']],
  scripts: ['scripts_list', []],
  setFavorite: ['set_favorite', ['ids', 'on']],
  setActive: ['set_active', ['ids', 'on']],
  setActiveFilter: ['set_active_filter', ['filter', 'on']],
  deactivateAll: ['deactivate_all', []],
  collections: ['list_collections', []],
  createCollection: ['create_collection', ['name', 'color']],
  renameCollection: ['rename_collection', ['id', 'name']],
  deleteCollection: ['delete_collection', ['id']],
  collectionAdd: ['collection_add', ['id', 'faces']],
  collectionRemove: ['collection_remove', ['id', 'faces']],
  getSetting: ['get_setting', ['key']],
  setSetting: ['set_setting', ['key', 'value']],
} as const satisfies Record<keyof CommandApi, readonly [string, readonly string[]]>;

/** Builds CommandApi over a sender. Each method resolves with the parsed
 *  reply, or rejects with an Error whose message is the command's error
 *  text unchanged (a reply that is not JSON rejects too). */
export function createCommandApi(send: Send): CommandApi {
  const api: Record<string, (...values: unknown[]) => Promise<unknown>> = {};
  for (const [method, [command, keys]] of Object.entries(CommandTable)) {
    api[method] = async (...values: unknown[]) => {
      const args: Record<string, unknown> = {};
      keys.forEach((key, i) => {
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
