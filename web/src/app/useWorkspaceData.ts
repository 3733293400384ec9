// The open workspace's data that several pages show: the fields, the clients
// and the two settings the shell itself uses. Loaded once on opening and again
// whenever a page changes the fields; a saved or deleted client updates the
// list in place instead.
import { useCallback, useEffect, useState } from "react";
import { api, errorText } from "../lib/api";
import type { Client, Field, Period } from "../lib/types";

const kDefaultPeriods: Period[] = [{ amount: 1, unit: "years" }];
const kDefaultAutoLock = 15;

export interface WorkspaceData {
  fields: Field[];
  clients: Client[];
  autoLockMinutes: number;
  periods: Period[];
  /** Until the first load has answered, an empty list means nothing yet. */
  loaded: boolean;
  /** Why the last load failed, or "". */
  loadError: string;
  reload: () => Promise<void>;
  setAutoLockMinutes: (minutes: number) => void;
  setPeriods: (periods: Period[]) => void;
  /** A saved client: replaces the one of its id, or comes first when new. */
  upsertClient: (client: Client) => void;
  removeClients: (ids: number[]) => void;
}

export function useWorkspaceData(): WorkspaceData {
  const [fields, setFields] = useState<Field[]>([]);
  const [clients, setClients] = useState<Client[]>([]);
  const [autoLockMinutes, setAutoLockMinutes] = useState(kDefaultAutoLock);
  const [periods, setPeriods] = useState<Period[]>(kDefaultPeriods);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState("");

  const reload = useCallback(async () => {
    try {
      const [loadedFields, loadedClients, settings] = await Promise.all([
        api.getFields(false),
        api.listClients(),
        api.getSettings(),
      ]);
      setFields(loadedFields);
      setClients(loadedClients);
      setAutoLockMinutes(settings.autoLockMinutes);
      setPeriods(settings.visitPeriods.length > 0 ? settings.visitPeriods : kDefaultPeriods);
    } catch (failure) {
      setLoadError(errorText(failure));
    } finally {
      setLoaded(true);
    }
  }, []);

  const upsertClient = useCallback((client: Client) => {
    setClients((list) => {
      const at = list.findIndex((c) => c.id === client.id);
      if (at < 0) return [client, ...list];
      const next = list.slice();
      next[at] = client;
      return next;
    });
  }, []);

  const removeClients = useCallback((ids: number[]) => {
    const gone = new Set(ids);
    setClients((list) => list.filter((c) => !gone.has(c.id)));
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  return {
    fields,
    clients,
    autoLockMinutes,
    periods,
    loaded,
    loadError,
    reload,
    setAutoLockMinutes,
    setPeriods,
    upsertClient,
    removeClients,
  };
}
