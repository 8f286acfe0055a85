// Declarations of the operator handlers named in the operator table. Each handler lives in the folder
// of its operator family; a type that is not built yet has no handler and no declaration here.
#pragma once

struct Engine;
