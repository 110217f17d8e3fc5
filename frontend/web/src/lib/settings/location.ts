// The window's data-location store and restart-block probe, on the real commands.
import { commands } from "../bindings";
import { describeFailure } from "../i18n";
import { dataRootFellBack } from "../app/state";
import { createDataLocationStore, createRestartBlockProbe } from "./dataLocation";

export const dataLocation = createDataLocationStore({ get: () => commands.getDataLocation() }, describeFailure);
export const restartBlock = createRestartBlockProbe(() => commands.restartBlocked());

// The frame's screens read the recovery flag from the page state.
dataLocation.fellBack.subscribe((on) => dataRootFellBack.set(on));
