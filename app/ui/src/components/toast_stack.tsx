// Short messages at the bottom right. (A first form.)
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
