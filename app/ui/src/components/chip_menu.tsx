// A filter chip that opens a menu of choices below it. The menu is placed
// with fixed coordinates, so the chip strip's scrolling does not clip it.
import './menu.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { CheckIcon } from './icons';

export interface ChipMenuProps<T> {
  label: string;
  /** Highlighted while a choice other than "none" is made. */
  on: boolean;
  options: ReadonlyArray<readonly [T, string]>;
  value: T;
  onChoose: (value: T) => void;
  testId: string;
}

export function ChipMenu<T>({ label, on, options, value, onChoose, testId }: ChipMenuProps<T>) {
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const chipRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!place) return;
    const close = () => setPlace(null);
    const onPointer = (event: Event) => {
      const target = event.target as Node | null;
      if (!menuRef.current?.contains(target) && !chipRef.current?.contains(target)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', close);
    };
  }, [place !== null]);

  // Keep the menu inside the window once its size is known.
  useEffect(() => {
    const menu = menuRef.current;
    if (!place || !menu) return;
    const overflow = place.left + menu.offsetWidth - (window.innerWidth - 8);
    if (overflow > 0) setPlace({ ...place, left: Math.max(8, place.left - overflow) });
  }, [place]);

  const toggle = () => {
    if (place) return setPlace(null);
    const box = chipRef.current?.getBoundingClientRect();
    if (box) setPlace({ left: box.left, top: box.bottom + 4 });
  };

  return (
    <>
      <button ref={chipRef} class={on ? 'chip on' : 'chip'} data-testid={testId} aria-haspopup="menu"
        aria-expanded={place !== null} onClick={toggle}>
        {label}
      </button>
      {place && (
        <div ref={menuRef} class="popup-menu chip-menu layer-menu" role="menu" data-testid={`${testId}-menu`}
          style={{ left: `${place.left}px`, top: `${place.top}px` }}>
          {options.map(([option, text]) => (
            <button key={text} role="menuitemradio" aria-checked={option === value}
              class={option === value ? 'menu-item chosen' : 'menu-item'} data-testid="menu-option"
              onClick={() => {
                setPlace(null);
                onChoose(option);
              }}>
              <span class="mark">{option === value && <CheckIcon size={14} />}</span>
              {text}
            </button>
          ))}
        </div>
      )}
    </>
  );
}
