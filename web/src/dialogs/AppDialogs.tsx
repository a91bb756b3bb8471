// The application's dialogs, one file each: settings, downloads, weather models, update, help,
// acknowledgements, support. Which one is open is the store's `dialog`; a part's own dialog comes first.
import { usePage } from '../state/page';
import { dialogContent } from '../state/registries';
import { SettingsDialog } from './SettingsDialog';
import { DownloadsDialog } from './DownloadsDialog';
import { ModelsDialog } from './ModelsDialog';
import { UpdateDialog } from './UpdateDialog';
import { HelpDialog } from './HelpDialog';
import { AcknowledgementsDialog } from './AcknowledgementsDialog';
import { SupportDialog } from './SupportDialog';

export function AppDialogs() {
  const dialog = usePage((s) => s.dialog);
  const Own = dialog ? dialogContent[dialog] : undefined;
  if (Own) return <Own />;
  switch (dialog) {
    case 'settings':
      return <SettingsDialog />;
    case 'downloads':
      return <DownloadsDialog />;
    case 'models':
      return <ModelsDialog />;
    case 'update':
      return <UpdateDialog />;
    case 'help':
      return <HelpDialog />;
    case 'acknowledgements':
      return <AcknowledgementsDialog />;
    case 'support':
      return <SupportDialog />;
    default:
      return null;
  }
}
