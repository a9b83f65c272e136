// What a drop of files and folders adds to the library.

const FontFile = /\.(ttf|otf|ttc|otc)$/i;

/** The folders to add for the dropped paths, in order: a font file stands
 *  for the folder that holds it; any other path stays as it is (the native
 *  check refuses what is not a folder, with its message). Duplicates are
 *  removed, keeping the first. */
export function dropPaths(paths: readonly string[]): string[] {
  const result: string[] = [];
  for (const path of paths) {
    let target = path;
    if (FontFile.test(path)) {
      const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
      if (cut > 0) target = path.slice(0, cut);
      else if (cut === 0) target = path.slice(0, 1); // a file at the root: the root itself
    }
    if (!result.includes(target)) result.push(target);
  }
  return result;
}
