// The router's start: its two tabs, the key r, and the kept routes on the map.
import './route.css';
import { hudTabContent } from '../panels/Hud';
import { onKeyAction } from '../app/control';
import { routerTab, routesTab } from './RouterPanel';
import { routeOrStop, startRouting } from './controller';
import { exportAll, startImports } from './files';
import { onExportRoutes } from '../app/desktop';

export function startRouter(): void {
  hudTabContent.router = routerTab;
  hudTabContent.routes = routesTab;
  onKeyAction('route', routeOrStop);
  startRouting();
  void startImports();
  onExportRoutes(() => void exportAll());
}
