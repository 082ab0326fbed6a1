// What the checks of a layer read from its compile cache share between
// their files: the layer's samplers and CPU VM programs are checked in
// descriptor_cache_checks_programs.cpp (see descriptor_cache_checks.h).
#pragma once

#include "kr_string.h"
#include "kr_string_id.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CBytecodeCache;
	struct SParticleDeclaration;

	namespace LayerCompileCache
	{
		namespace Checks
		{
			// Names as text, never null.
			inline CString	Text(CStringId id)
			{
				const CStringView	view = id.ToStringView();
				return view.Data() != nullptr ? CString(view) : CString();
			}

			inline const char	*TypeName(s32 type) { return Compiler::IsValidBaseType(type) ? Compiler::BaseTypeName(type) : "unknown type"; }

			// Every sampler of the layer of `effect` (which may be null) is of its
			// declared kind: its resource, the effect's attribute sampler that
			// feeds it and that one's default.
			bool	Samplers(const SParticleDeclaration &declaration, const CParticleEffect *effect, CString &outWhat);
			// One CPU VM program of the layer (`role`: "program", "event
			// program") against what it runs with: its external records, the
			// program as the VM loads it, what it does with its externals and
			// every call it makes.
			bool	Program(const SParticleDeclaration &declaration, const CParticleEffect *effect, const char *role, const CBytecodeCache &program,
							CString &outWhat);
		}
	}
}
