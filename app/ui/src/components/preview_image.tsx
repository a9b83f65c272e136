// A preview image from the native renderer: loads lazily, decodes off the
// main thread, and is shown at CSS size (its natural size divided by the
// device-pixel ratio it was drawn at). A failed image shows nothing.
import './preview_image.css';
import { useState } from 'preact/hooks';

export function PreviewImage({ src, ratio, class: className }: { src: string; ratio: number; class?: string }) {
  const [loaded, setLoaded] = useState<{ src: string; width: number; height: number } | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === src) return null;
  const size = loaded?.src === src ? loaded : null;
  return (
    <img class={className} src={src} alt="" loading="lazy" decoding="async" draggable={false}
      style={size ? { width: `${size.width}px`, height: `${size.height}px` } : { visibility: 'hidden' }}
      onLoad={(event) => {
        const img = event.currentTarget;
        setLoaded({ src, width: img.naturalWidth / ratio, height: img.naturalHeight / ratio });
      }}
      onError={() => setFailed(src)} />
  );
}
