// The script built-ins of namespace constants: one int constant per static
// build tag (constants.build.tags, valued by the tag's bit), per project
// build constant (dotted names make namespaces under constants), per physics
// surface type and per physics collision filter (constants.physics), and
// constants.build.tags.currentMask(), replaced while the syntax tree is built
// by the mask of the compilation's active build tags.
//
// A tag sets its static row's bit; a tag that is no static one sets the bit
// of the build constant "build.tags.<tag>" (value modulo 32); any other tag
// logs a warning and sets nothing. Tags compare case-sensitively.
#pragma once

#include "ps_scripts_model.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		// False when constants exists already or a namespace or currentMask
		// cannot be created; a constant that cannot be added makes the answer
		// false and the rest is still declared.
		bool	DeclareProjectConstants(SCompilerEnvironment &environment);
		// One int constant; a name the namespace has already keeps its first
		// declaration (true).
		bool	DeclareIntConstant(SCompilerEnvironment &environment, CCompilerSymbolRegistry &ns, CStringView name, u32 value, const char *help);
		// The mask of the active tags (bit = row or constant value modulo 32).
		u32		CurrentBuildTagMask(TMemoryView<const CString> activeTags);
		CCompilerASTNode	*BuildCurrentMask(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
											  CStringId name, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args,
											  SCompilerASTSymbolDomains &domains);
	}
}
