/*
 * Declares script classes for the sampler kinds and supplies small helpers for their compile-time
 * hooks. A class is registered first, then each added member or overload returns the declaration
 * that the argument functions extend. Overloads go to the member added last, so a member and its
 * overloads must be declared together before the next member starts.
 */
#include "samplers_member_decl.h"
#include "ps_samplers_cpu.h"

#include "cp_ast_node.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ir_module.h"
#include "kr_checksum.h"

#include <cstring>

namespace Flarewisp
{
	namespace SamplerMembers
	{
		using namespace Compiler::IR;

		// The lookup happens once, at construction: an STypes built before the context types are
		// registered keeps whatever ids the library gave then.
		STypes::STypes(const CCompilerTypeLibrary &library)
		:	m_Int(library.TypeIdOfValueType(BaseType_Int))
		,	m_Int2(library.TypeIdOfValueType(BaseType_Int2))
		,	m_Int3(library.TypeIdOfValueType(BaseType_Int3))
		,	m_Int4(library.TypeIdOfValueType(BaseType_Int4))
		,	m_Float(library.TypeIdOfValueType(BaseType_Float))
		,	m_Float2(library.TypeIdOfValueType(BaseType_Float2))
		,	m_Float3(library.TypeIdOfValueType(BaseType_Float3))
		,	m_Float4(library.TypeIdOfValueType(BaseType_Float4))
		,	m_Orientation(library.TypeIdOfValueType(BaseType_Quaternion))
		,	m_CtxI(library.FindTypeId(CStringView("pCtxI")))
		,	m_CtxS(library.FindTypeId(CStringView("pCtxS")))
		,	m_SceneCtx(library.FindTypeId(CStringView("SceneCtx")))
		{
		}

		PCompilerTypeClass	RegisterClass(CCompilerTypeLibrary &library, const char *name)
		{
			PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
			if (cls == nullptr || !IsValidType(library.RegisterType(CStringView(name), cls, nullptr)))
				return nullptr;
			return cls;
		}

		SCompilerFunctionDecl	*AddMember(CCompilerTypeClass &cls, const char *name, const char *doc)
		{
			// The declaration receives the address of the text, not its characters, with a length
			// that excludes the terminator. A null text gives address 0 and length 0.
			SCompilerFunctionDecl	*decl = cls.AddMethod(CStringView(name), u64(ureg(doc)), doc != nullptr ? strlen(doc) : 0);
			if (decl != nullptr)
				cls.MemberFunctions().Last().m_Flag = 0;
			return decl;
		}

		SCompilerFunctionDecl	*AddOverload(CCompilerTypeClass &cls)
		{
			if (cls.MemberFunctions().Empty())
				return nullptr;
			return cls.MemberFunctions().Last().m_Overloads.Append();
		}

		bool	AddArg(SCompilerFunctionDecl &decl, u32 type, u32 flags)
		{
			return decl.AddParam(s32(type), flags) != nullptr;
		}

		bool	AddContextArg(SCompilerFunctionDecl &decl, u32 type, u32 flags, const char *defaultSymbol)
		{
			// The node is made before its parameter exists, so a failed append has to destroy it
			// here. A null node is tolerated: the parameter stays, without a default and
			// uncounted, and the result is still true.
			CCompilerASTNode	*def = CCompilerASTNodeSymbolName::Create(nullptr, SCompilerLocation(), CStringView(defaultSymbol), false, nullptr);
			SCompilerParamDecl	*param = decl.AddParam(s32(type), flags);
			if (param == nullptr)
			{
				CCompilerASTNode::Destroy(def);
				return false;
			}
			param->m_DefaultValue = def;
			if (def != nullptr)
				++decl.m_DefaultCount;
			return true;
		}

		void	HashElements(CMD5 &md5, const void *data, u32 count, u32 size)
		{
			const u8	*bytes = static_cast<const u8*>(data);
			// The product is taken in 64 bits: 0x10000000 elements of 16 bytes make 0x100000000,
			// which would wrap to 0 in 32 bits. The loop feeds that as four pieces of 0x40000000.
			u64			left = u64(count) * size;
			while (left != 0)
			{
				const u32	piece = left > 0x40000000u ? 0x40000000u : u32(left);
				md5.Update(bytes, piece);
				bytes += piece;
				left -= piece;
			}
		}

		SCompilerLocation	NodeLocation(const void *node)
		{
			SCompilerLocation	location = SCompilerLocation::NodeForm(0xFFFFFFFFu, 0xFFFFFFFFu);
			location.m_Origins.PushBack(u64(ureg(node)));
			return location;
		}

		const void	*BoundObject(const CCompilerIR &ir, const SOp_Generic &op)
		{
			// An index outside the table gives null, as does an external whose value is 0, so
			// callers need a single test.
			if (op.m_ExternalIndex >= ir.Externals().Count())
				return nullptr;
			return reinterpret_cast<const void*>(ureg(ir.Externals()[op.m_ExternalIndex].m_Value));
		}

		bool	FoldNothing(CCompilerIR &ir, const SIROptimizerOptions &, const SOp_Generic &op, const CRegID *, const SCompilerIRConstant *const *, u32,
							u32 *, u32 &)
		{
			if (const CParticleSamplerCPU *sampler = static_cast<const CParticleSamplerCPU*>(BoundObject(ir, op)))
				(void)sampler->SamplerDescriptor();
			return false;
		}
	}
}
