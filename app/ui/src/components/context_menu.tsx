// The right-click menu of a list row. (Not built yet.) The menu's root must
// carry data-context-menu="menu" so that clicks inside it keep it open.
export function ContextMenu() {
  return null;
}
