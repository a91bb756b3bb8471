// Types of the version reader, for the build's configuration.
export const VERSION_FILE: string;
export function appVersion(file?: string): string;
