// How components reach the App state and its operations.
import { createContext } from 'preact';
import { useContext, useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import type { AppController } from './app_controller';
import type { UiState } from './ui_state';

export const AppContext = createContext<AppController | null>(null);

/** The App controller: its operations (toast, refreshAll, addFolder, ...),
 *  its CommandApi (`.api`) and shell services (`.shell`). */
export function useApp(): AppController {
  const app = useContext(AppContext);
  if (!app) throw new Error('useApp outside <AppContext.Provider>');
  return app;
}

/** A slice of UiState; the component renders again when the slice changes
 *  (compared with Object.is, so select a field or a stable object). */
export function useUi<T>(select: (state: UiState) => T): T {
  const app = useApp();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const selectRef = useRef(select);
  selectRef.current = select;
  const value = select(app.state);
  const valueRef = useRef(value);
  valueRef.current = value;
  useLayoutEffect(() => {
    const check = () => {
      if (!Object.is(selectRef.current(app.state), valueRef.current)) rerender(0);
    };
    check(); // a change between render and subscription
    return app.store.subscribe(check);
  }, [app]);
  return value;
}
