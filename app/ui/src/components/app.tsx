// The root component: provides the App controller to the regions, applies
// the theme, follows the window's state, keyboard and pointer, and lays out
// the regions.
import { useEffect, useLayoutEffect } from 'preact/hooks';
import type { AppController } from '../state/app_controller';
import { AppContext, useApp, useUi } from '../state/hooks';
import { showsWelcome } from '../state/ui_state';
import { insideContextMenu } from './pointer';
import { TitleBar } from './title_bar';
import { Sidebar } from './sidebar';
import { WelcomeCard } from './welcome_card';
import { Toolbar } from './toolbar';
import { FilterBar } from './filter_bar';
import { FontList } from './font_list';
import { DetailPanel } from './detail_panel';
import { StatusBar } from './status_bar';
import { ContextMenu } from './context_menu';
import { CollectionDialog } from './collection_dialog';
import { ToastStack } from './toast_stack';
import { DropOverlay } from './drop_overlay';

export function App({ app }: { app: AppController }) {
  return (
    <AppContext.Provider value={app}>
      <Shell />
    </AppContext.Provider>
  );
}

/** Sets data-theme on the root element and reads the theme's preview ink. */
function useTheme() {
  const app = useApp();
  const theme = useUi((s) => s.theme);
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.dataset.theme = theme;
    app.setInk(getComputedStyle(root).getPropertyValue('--preview-ink').trim());
  }, [app, theme]);
}

function Shell() {
  const app = useApp();
  useTheme();
  useEffect(() => {
    void app.start();
    const onResize = () => void app.refreshWindowState();
    const onKey = (event: KeyboardEvent) => {
      if (app.handleKey(event)) event.preventDefault();
    };
    const onClick = (event: MouseEvent) => {
      if (!insideContextMenu(event.target)) app.closeMenu();
    };
    window.addEventListener('resize', onResize);
    window.addEventListener('keydown', onKey);
    window.addEventListener('click', onClick, true);
    return () => {
      window.removeEventListener('resize', onResize);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('click', onClick, true);
    };
  }, [app]);

  const welcome = useUi(showsWelcome);
  const detailOpen = useUi((s) => s.selection !== null);

  return (
    <div class="app" data-testid="app">
      <TitleBar />
      <div class={detailOpen ? 'app-body detail-open' : 'app-body'}>
        <Sidebar />
        <main class="app-main">
          {welcome ? (
            <WelcomeCard />
          ) : (
            <>
              <Toolbar />
              <FilterBar />
              <FontList />
            </>
          )}
        </main>
        {detailOpen && <div class="detail-scrim" onClick={() => app.select(null)} />}
        {detailOpen && <DetailPanel />}
      </div>
      <StatusBar />
      <ContextMenu />
      <CollectionDialog />
      <ToastStack />
      <DropOverlay />
    </div>
  );
}
