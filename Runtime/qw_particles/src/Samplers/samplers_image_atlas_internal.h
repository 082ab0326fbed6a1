// The image-atlas kind's script declaration.
#pragma once

#include "samplers_script_decl.h"

namespace Flarewisp
{
	namespace AtlasScript
	{
		typedef CCompilerIRFunctionEditor::FnCallExpansion	FnExpand;

		// "samplerAtlas" with its members; true at once when the library knows it.
		bool	DeclareScriptType(CCompilerTypeLibrary &library);
	}
}
