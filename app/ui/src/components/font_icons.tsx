// Line icons of the list rows and the detail panel.
import { Icon } from './icons';

type IconProps = { size?: number };

export const StarIcon = ({ size, filled = false }: IconProps & { filled?: boolean }) => (
  <Icon size={size}>
    <path d="M12 3.8l2.5 5.1 5.6.8-4 3.9.9 5.6-5-2.6-5 2.6.9-5.6-4-3.9 5.6-.8z" fill={filled ? 'currentColor' : 'none'} />
  </Icon>
);
export const CopyIcon = (p: IconProps) => (
  <Icon {...p}><rect x="8.5" y="8.5" width="11" height="11" rx="2" /><path d="M15.5 8.5V6A1.5 1.5 0 0 0 14 4.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5" /></Icon>
);
export const RevealIcon = (p: IconProps) => (
  <Icon {...p}><path d="M3.5 7.5A1.5 1.5 0 0 1 5 6h4l2 2h8a1.5 1.5 0 0 1 1.5 1.5v8A1.5 1.5 0 0 1 19 19H5a1.5 1.5 0 0 1-1.5-1.5z" /><path d="M10 13.5h6M13.5 11l2.5 2.5-2.5 2.5" /></Icon>
);
