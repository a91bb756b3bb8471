// The boat's tabs in the side panel (polar, speeds), and k: the polar (again: closes the panel).
import { sideTabContent, onKeyAction } from '../state/registries';
import { page } from '../state/page';
import { PolarChart } from './PolarChart';
import { Speeds } from './Speeds';
import { startAutomaticChoices } from './auto';
import './boat.css';

sideTabContent.polar = () => <PolarChart />;
sideTabContent.speeds = () => <Speeds />;

onKeyAction('polar', () =>
  page.update((s) => ({ side: { ...s.side, open: !(s.side.open && s.side.tab === 'polar'), tab: 'polar' } })),
);

startAutomaticChoices();
