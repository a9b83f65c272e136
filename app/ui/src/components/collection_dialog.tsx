// New, rename and delete a collection. (Not built yet.)
export function CollectionDialog() {
  return null;
}
