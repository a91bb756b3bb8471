// The router's start: its two tabs, the key r, and the kept routes on the map.
import './panel/route.css';
import { hudTabContent, sideTabContent, onKeyAction, openRoute } from '../state/registries';
import { page, setNote } from '../state/page';
import { watch } from '../state/store';
import { routeTab } from './panel/RouteTab';
import { dayTab } from './panel/DayTab';
import { routerTab, routesTab } from './panel/RouterPanel';
import { openRouteOf, routeOrStop, startRouting } from './search/controller';
import { exportAll, startImports } from './files/files';
import { onExportRoutes } from '../state/desktop';
import { startMapQueries } from './map/MapQueries';
import { quietStart } from './search/refused';

export function startRouter(): void {
  hudTabContent.router = routerTab;
  hudTabContent.routes = routesTab;
  sideTabContent.route = routeTab;
  sideTabContent.day = dayTab;
  openRoute.of = openRouteOf;
  onKeyAction('route', routeOrStop);
  // the note of r held for a quiet game goes once the game, a start or the switch is back
  watch(page, (s) => quietStart(s) !== null, (quiet) => quiet || setNote('quiet', null));
  onKeyAction('day-chart', () => page.update((s) => ({ side: { ...s.side, open: !(s.side.open && s.side.tab === 'day'), tab: 'day' } })));
  startRouting();
  startMapQueries();
  void startImports();
  onExportRoutes(() => void exportAll());
}
