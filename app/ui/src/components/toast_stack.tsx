// Short messages at the bottom right, in the order they came; each goes
// by itself (the App controller's timers).
import './toast_stack.css';
import { useUi } from '../state/hooks';
import { CheckIcon, WarningIcon } from './icons';

export function ToastStack() {
  const toasts = useUi((s) => s.toasts);
  if (toasts.length === 0) return null;
  return (
    <div class="toast-stack layer-toasts" role="status">
      {toasts.map((toast) => (
        <div key={toast.id} class={`toast ${toast.kind}`} data-testid="toast">
          {toast.kind === 'error' ? <WarningIcon /> : <CheckIcon />}
          <span>{toast.message}</span>
        </div>
      ))}
    </div>
  );
}
