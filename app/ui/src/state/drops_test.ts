import { describe, expect, it } from 'vitest';
import { dropPaths } from './drops';

describe('dropPaths', () => {
  it.each([
    ['three fonts of one folder collapse to it', ['/f/a.ttf', '/f/b.OTF', '/f/c.ttc'], ['/f']],
    ['a folder and a font of another folder', ['/lib', '/other/x.otc'], ['/lib', '/other']],
    ['other files stay for the native check', ['/f/readme.txt', '/f/a.ttf'], ['/f/readme.txt', '/f']],
    ['first occurrence kept in order', ['/b/x.ttf', '/a', '/b', '/a/y.otf'], ['/b', '/a']],
    ['extension must follow a dot', ['/f/attf', '/f/font.ttf.bak'], ['/f/attf', '/f/font.ttf.bak']],
    ['a font at the root stands for the root', ['/x.ttf'], ['/']],
    ['backslash paths', ['C:\\Fonts\\a.ttf'], ['C:\\Fonts']],
    ['nothing dropped', [], []],
  ])('%s', (_case, paths, folders) => expect(dropPaths(paths)).toEqual(folders));
});
