// The type ids that script declarations read from a compiler type library:
// the value types and the context classes the particle scripts register. The
// built-in groups and the sampler kinds share this one table.
#pragma once

#include "cp_type_library.h"

namespace Flarewisp
{
	// Type ids of the library; invalid where a type is missing.
	struct SScriptTypeIds
	{
		const CCompilerTypeLibrary	&m_Library;
		u32		m_Void, m_Auto, m_Bool, m_Int, m_Int2, m_Int3, m_Int4, m_Float, m_Float2, m_Float3, m_Float4, m_Orientation;
		u32		m_SceneCtx, m_CtxN, m_CtxI, m_CtxS, m_RandCtx;

		explicit SScriptTypeIds(const CCompilerTypeLibrary &library);
		// Any value type (bool2, orientation, ...); invalid when not registered.
		u32		OfBaseType(s32 baseType) const;
	};
}
