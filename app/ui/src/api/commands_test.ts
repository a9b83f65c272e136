import { describe, expect, it } from 'vitest';
import { CommandTable, createCommandApi, type CommandApi } from './commands';

// Every method with sample values, the command it must send and the exact
// argument object.
const cases: Array<[keyof CommandApi, unknown[], string, Record<string, unknown>]> = [
  ['stats', [], 'library_stats', {}],
  ['folders', [], 'list_folders', {}],
  ['addFolder', ['/f'], 'add_folder', { path: '/f' }],
  ['addFolders', [['/a', '/b']], 'add_folders', { paths: ['/a', '/b'] }],
  ['removeFolder', [3], 'remove_folder', { id: 3 }],
  ['rescan', [], 'rescan', {}],
  ['cancelScan', [], 'cancel_scan', {}],
  ['isScanning', [], 'is_scanning', {}],
  ['suggestedFolders', [], 'suggested_folders', {}],
  ['families', [{ text: 'a' }, 120, 120], 'query_families', { filter: { text: 'a' }, offset: 120, limit: 120 }],
  ['faces', [{}, 0, 120], 'query_faces', { filter: {}, offset: 0, limit: 120 }],
  ['familyFaces', ['Inter'], 'family_faces', { family: 'Inter' }],
  ['faceDetail', [7], 'face_detail', { id: 7 }],
  ['charMap', [7], 'char_map', { id: 7 }],
  ['scripts', [], 'scripts_list', {}],
  ['setFavorite', [[1, 2], true], 'set_favorite', { ids: [1, 2], on: true }],
  ['setActive', [[1], false], 'set_active', { ids: [1], on: false }],
  ['setActiveFilter', [{ active: true }, true], 'set_active_filter', { filter: { active: true }, on: true }],
  ['deactivateAll', [], 'deactivate_all', {}],
  ['collections', [], 'list_collections', {}],
  ['createCollection', ['Work', '#6FC3FF'], 'create_collection', { name: 'Work', color: '#6FC3FF' }],
  ['renameCollection', [4, 'Play'], 'rename_collection', { id: 4, name: 'Play' }],
  ['deleteCollection', [4], 'delete_collection', { id: 4 }],
  ['collectionAdd', [4, [1, 2]], 'collection_add', { id: 4, faces: [1, 2] }],
  ['collectionRemove', [4, [2]], 'collection_remove', { id: 4, faces: [2] }],
  ['getSetting', ['theme'], 'get_setting', { key: 'theme' }],
  ['setSetting', ['size', '48'], 'set_setting', { key: 'size', value: '48' }],
];

describe('CommandApi', () => {
  it('has one method per command, 27 in all', () => {
    expect(Object.keys(CommandTable)).toHaveLength(27);
    expect(new Set(cases.map((c) => c[0]))).toEqual(new Set(Object.keys(CommandTable)));
  });

  it.each(cases)('%s sends its command and arguments', async (method, values, command, args) => {
    const sent: Array<[string, Record<string, unknown>]> = [];
    const api = createCommandApi(async (cmd, a) => {
      sent.push([cmd, a]);
      return 'null';
    });
    await (api[method] as (...v: unknown[]) => Promise<unknown>)(...values);
    expect(sent).toEqual([[command, args]]);
  });

  it('resolves with the parsed reply', async () => {
    const api = createCommandApi(async () => '{"total":3,"offset":0,"rows":[]}');
    await expect(api.families({}, 0, 120)).resolves.toEqual({ total: 3, offset: 0, rows: [] });
  });

  it('rejects with the error text unchanged, whatever the bridge rejects with', async () => {
    for (const rejection of ['Give the collection a name.', new Error('Give the collection a name.')]) {
      const api = createCommandApi(() => Promise.reject(rejection));
      await expect(api.createCollection(' ', null)).rejects.toThrow(/^Give the collection a name\.$/);
    }
  });

  it('rejects a reply that is not JSON', async () => {
    const api = createCommandApi(async () => 'not json');
    await expect(api.stats()).rejects.toBeInstanceOf(Error);
  });
});
