// A full-width sidebar entry: icon, a label cut with an ellipsis and an
// optional count in the locale's grouping.
import type { ComponentChildren } from 'preact';
import { formatNumber } from '../lib/format';

export interface NavButtonProps {
  icon: ComponentChildren;
  label: string;
  count?: number | null;
  current: boolean;
  title?: string;
  testId?: string;
  onClick: () => void;
  onDblClick?: () => void;
}

export function NavButton({ icon, label, count, current, title, testId, onClick, onDblClick }: NavButtonProps) {
  return (
    <button class={current ? 'nav current' : 'nav'} title={title} data-testid={testId}
      aria-current={current ? 'page' : undefined} onClick={onClick} onDblClick={onDblClick}>
      <span class="nav-icon">{icon}</span>
      <span class="label">{label}</span>
      {count !== undefined && count !== null && <span class="count">{formatNumber(count)}</span>}
    </button>
  );
}
