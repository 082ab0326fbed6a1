/*
 * Resolves the type ids that script declarations use and keeps them as plain members. The
 * constructor looks up value types by base type and the context types by name, once, so contexts
 * must be declared in the library beforehand: a later declaration does not update an existing
 * object. OfBaseType asks the library anew for other base types.
 */
#include "ps_script_type_ids.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	SScriptTypeIds::SScriptTypeIds(const CCompilerTypeLibrary &library)
	:	m_Library(library)
	,	m_Void(Compiler::kVoidTypeId)
	,	m_Auto(Compiler::kAutoTypeId)
	,	m_Bool(library.TypeIdOfValueType(BaseType_Bool))
	,	m_Int(library.TypeIdOfValueType(BaseType_Int))
	,	m_Int2(library.TypeIdOfValueType(BaseType_Int2))
	,	m_Int3(library.TypeIdOfValueType(BaseType_Int3))
	,	m_Int4(library.TypeIdOfValueType(BaseType_Int4))
	,	m_Float(library.TypeIdOfValueType(BaseType_Float))
	,	m_Float2(library.TypeIdOfValueType(BaseType_Float2))
	,	m_Float3(library.TypeIdOfValueType(BaseType_Float3))
	,	m_Float4(library.TypeIdOfValueType(BaseType_Float4))
	,	m_Orientation(library.TypeIdOfValueType(BaseType_Quaternion))
	,	m_SceneCtx(library.FindTypeId(CStringView("SceneCtx")))
	,	m_CtxN(library.FindTypeId(CStringView("pCtxN")))
	,	m_CtxI(library.FindTypeId(CStringView("pCtxI")))
	,	m_CtxS(library.FindTypeId(CStringView("pCtxS")))
	,	m_RandCtx(library.FindTypeId(CStringView("RandCtx")))
	{
	}

	u32		SScriptTypeIds::OfBaseType(s32 baseType) const
	{
		return m_Library.TypeIdOfValueType(baseType);
	}
}
