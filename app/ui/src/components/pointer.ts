// Pointer rules of the whole window.

/** The browser's own context menu stays only in text fields and in cells
 *  marked selectable (the detail panel's Info values). */
export function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, [data-context-menu="allow"]') !== null;
}

/** True for clicks inside the open context menu, which do not close it. */
export function insideContextMenu(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[data-context-menu="menu"]') !== null;
}
