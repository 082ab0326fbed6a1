// Access to the components of vector values: swizzles (v.zyx, v.xxxx,
// v._x01), permutations by run-time indices, the component count (folded to
// a constant) and a value resized to a given component count.
//
// The swizzle letters "s", "u" and "f" name the side, up and forward axes of
// the process's coordinate frame (cp_global_frame.h); without a frame source
// the three letters are no swizzle characters.
#pragma once

#include "kr_containers_array.h"

#include "cp_ast_node.h"
#include "cp_global_frame.h"

namespace Flarewisp
{
	namespace Compiler
	{
		enum ESwizzleComponent : s32
		{
			Swizzle_Invalid = 0, Swizzle_X, Swizzle_Y, Swizzle_Z, Swizzle_W, Swizzle_Zero, Swizzle_One,
		};
		// "?", "x", "y", "z", "w", "0", "1"; "?" above 6.
		char	SwizzleComponentChar(s32 code);
	}

	class CCompilerASTNodeVectorSwizzler : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_VectorSwizzler); }

		// One component code repeated `count` times (clamped to 4).
		static CCompilerASTNodeVectorSwizzler	*CreateFromIndices(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, s32 code, u32 count);
		// The listed codes (the first 4).
		static CCompilerASTNodeVectorSwizzler	*CreateFromCode(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, TMemoryView<const s32> codes);
		// A member name parsed as a swizzle against `baseType`: codes appended to
		// `outCodes`; false after reporting 228, 229, 230 or 240 (an empty name
		// fails silently).
		static bool	ParseCode(CCompilerASTContext *context, const SCompilerLocation &location, const char *name, u32 length, s32 baseType, TArray<s32> &outCodes);

		CCompilerASTNode	*Operand() const { return m_Operand; }
		u32			ComponentCount() const { return m_Count; }
		s32			Component(u32 i) const { return m_Components[i]; }
		bool		IsIdentity() const { return m_Identity != 0; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return m_Operand->Current()->IsSideEffectFree(); }
		u32					ChildCount() const override { return 1; }
		CCompilerASTNode	*Child(u32) const override { return m_Operand; }
		void				SetChild(u32, CCompilerASTNode *child) override { m_Operand = child; }

		CCompilerASTNodeVectorSwizzler(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, const s32 *codes, u32 count);

	private:
		CCompilerASTNode	*m_Operand;
		u32					m_Count;
		s32					m_Components[4] = {};
		u8					m_Identity = 0;
	};

	// Base for the nodes made of a few children only.
	template<u32 N>
	class TCompilerASTNodeChildren : public CCompilerASTNode
	{
	public:
		bool				IsSideEffectFree() const override
		{
			for (u32 i = 0; i < N; ++i)
			{
				if (!m_Children[i]->Current()->IsSideEffectFree())
					return false;
			}
			return true;
		}
		u32					ChildCount() const override { return N; }
		CCompilerASTNode	*Child(u32 index) const override { return m_Children[index]; }
		void				SetChild(u32 index, CCompilerASTNode *child) override { m_Children[index] = child; }

	protected:
		TCompilerASTNodeChildren(CCompilerASTContext *context, u32 classId, const SCompilerLocation &location) : CCompilerASTNode(context, classId, location) {}

		CCompilerASTNode	*m_Children[N] = {};
	};

	// Components reordered by a vector of indices computed at run time,
	// clamped to the vector's range.
	class CCompilerASTNodeVectorPermute : public TCompilerASTNodeChildren<2>
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_VectorPermute); }
		static CCompilerASTNodeVectorPermute	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector, CCompilerASTNode *indices);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

		CCompilerASTNodeVectorPermute(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector, CCompilerASTNode *indices);
	};

	// The operand's component count, as an int constant.
	class CCompilerASTNodeVectorGetDim : public TCompilerASTNodeChildren<1>
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_VectorGetDim); }
		static CCompilerASTNodeVectorGetDim	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

		CCompilerASTNodeVectorGetDim(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand);
	};

	// The vector with a constant component count: cut by a swizzle, or
	// extended with the fill value.
	class CCompilerASTNodeVectorSetDim : public TCompilerASTNodeChildren<3>
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_VectorSetDim); }
		static CCompilerASTNodeVectorSetDim	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector,
													CCompilerASTNode *dimension, CCompilerASTNode *fill);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

		CCompilerASTNodeVectorSetDim(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector, CCompilerASTNode *dimension, CCompilerASTNode *fill);

	private:
		// The dimension as an immediate int constant, following locals back to
		// their initial value; false when it is none.
		bool	_ResolveDimension(SCompilerASTSymbolDomains &domains, s32 &outValue) const;
	};
}
