// Registers every dialog template of Vantelo with the GUI layer (dialogs and
// pages made by template id find them there). Called once at start-up, after
// the layer is initialised; a new dialog adds its line in the .cpp.
#pragma once

void RegisterVanteloTemplates();
