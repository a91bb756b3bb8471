// The reading tools: the readout and the time ruler in the dock, the weather table in the side
// panel's "weather" tab, and their requests.
import { dockParts, sideTabContent } from '../state/registries';
import { Readout } from './Readout';
import { TimeRuler } from './TimeRuler';
import { WeatherTable } from './WeatherTable';
import { startReadout } from './live';
import { startWeatherTable } from './weather';
import './readout.css';

dockParts.push(Readout, TimeRuler);
sideTabContent.weather = () => <WeatherTable />;

startReadout();
startWeatherTable();
