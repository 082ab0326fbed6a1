// The default value of a type, version selection, and the single-operand
// marker nodes that carry a value through a special treatment of later
// stages (static tests, discretization points, duplicates at spawn, partial
// derivatives, integrals, optimisation barriers, compiler introspection).
#pragma once

#include "kr_containers_array.h"

#include "cp_ast_node.h"

namespace Flarewisp
{
	// The default value of its type (zero, or the identity quaternion).
	class CCompilerASTNodeConstantNone : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_ConstantNone); }
		static CCompilerASTNodeConstantNone	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 type);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &) override { return this; }
		bool				IsConstant() const override { return true; }
		bool				IsSideEffectFree() const override { return true; }

		CCompilerASTNodeConstantNone(CCompilerASTContext *context, const SCompilerLocation &location, u32 type);
	};

	// Keeps the selected branch when a pattern matches the compilation's
	// version tags, else the otherwise branch, else a void node. Both
	// branches are typed (an error in either fails), the dropped one first
	// and without a trace in the scopes around the node: the locals it
	// declares or assigns are bound after the node as they were before it.
	class CCompilerASTNodeVersion : public CCompilerASTNode
	{
	public:
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Version); }
		// Null without a selected branch or when the patterns cannot be copied.
		static CCompilerASTNodeVersion	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *selected,
												CCompilerASTNode *otherwise, TMemoryView<const CString> patterns);

		// True when the patterns select the branch for these tags: "none"/"0"
		// stop with no match, "all"/"1" match, wildcards and plain texts are
		// compared with each tag (letter case significant).
		static bool	PatternsMatch(TMemoryView<const CString> patterns, TMemoryView<const CString> tags);

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return false; }
		u32					ChildCount() const override { return 2; }
		CCompilerASTNode	*Child(u32 index) const override { return index == 0 ? m_Selected : (index == 1 ? m_Otherwise : nullptr); }
		void				SetChild(u32 index, CCompilerASTNode *child) override { (index == 0 ? m_Selected : m_Otherwise) = child; }

		CCompilerASTNodeVersion(CCompilerASTContext *context, const SCompilerLocation &location);

	private:
		CCompilerASTNode	*m_Selected = nullptr;
		CCompilerASTNode	*m_Otherwise = nullptr;
		TArray<CString>		m_Patterns;
	};

	// The shared shape of the marker nodes: one operand, a few words.
	class CCompilerASTNodeMarker : public CCompilerASTNode
	{
	public:
		CCompilerASTNode	*Operand() const { return m_Operand; }
		u32					Word(u32 i) const { return m_Words[i]; }

		bool				IsSideEffectFree() const override { return m_Operand != nullptr && m_Operand->IsSideEffectFree(); }
		u32					ChildCount() const override { return 1; }
		CCompilerASTNode	*Child(u32) const override { return m_Operand; }
		void				SetChild(u32, CCompilerASTNode *child) override { m_Operand = child; }

	protected:
		CCompilerASTNodeMarker(CCompilerASTContext *context, u32 classId, const SCompilerLocation &location, CCompilerASTNode *operand,
							   u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0)
		:	CCompilerASTNode(context, classId, location), m_Operand(operand), m_Words{ w0, w1, w2, w3 } {}

		// Types the operand; null when it failed.
		CCompilerASTNode	*_TypeOperand(SCompilerASTSymbolDomains &domains) { return TypedChild(0, domains); }
		// Script type id of a value type in the context's library, -1 without one.
		u32					_ScriptTypeOf(s32 baseType) const;
		// Value type of a script type id, -1 (class) when it is not a value type.
		s32					_ValueTypeOf(u32 typeId) const;
		void				_ReportUnsupported(u32 typeId);

		template<typename T>
		CCompilerASTNode	*_CloneAs(CCompilerASTContext *context) const
		{
			T	*clone = CreateNode<T>(context, Location(), m_Operand, m_Words[0], m_Words[1], m_Words[2], m_Words[3]);
			if (clone != nullptr)
				_CopyBaseInto(*clone);
			return clone;
		}

		CCompilerASTNode	*m_Operand;
		u32					m_Words[4];
	};

#define QW_MARKER_CLASS(Name, ClassEnum)																				\
	class Name : public CCompilerASTNodeMarker																			\
	{																													\
	public:																												\
		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ClassEnum); }							\
		Name(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand,				\
			 u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0)															\
		:	CCompilerASTNodeMarker(context, ASTNodeGUID(), location, operand, w0, w1, w2, w3) {}						\
		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;										\
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

	// Words: mode (0 or 1), first value, second value, selector. Types to a
	// constant bool.
	QW_MARKER_CLASS(CCompilerASTNodeStaticTest, ASTClass_StaticTest)
		static CCompilerASTNodeStaticTest	*CreateMode0(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 selector, u32 firstValue);
		static CCompilerASTNodeStaticTest	*CreateMode1(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 selector, u32 secondValue);
		u32		Mode() const { return m_Words[0]; }
		u32		FirstValue() const { return m_Words[1]; }
		u32		SecondValue() const { return m_Words[2]; }
		u32		Selector() const { return m_Words[3]; }
	};

	// The operand's type and frequency.
	QW_MARKER_CLASS(CCompilerASTNodeDiscretizationPoint, ASTClass_DiscretizationPoint)
		static CCompilerASTNodeDiscretizationPoint	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand);
	};
	QW_MARKER_CLASS(CCompilerASTNodeDuplicateAtSpawn, ASTClass_DuplicateAtSpawn)
		static CCompilerASTNodeDuplicateAtSpawn	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand);
	};
	QW_MARKER_CLASS(CCompilerASTNodeDisableOptimizations, ASTClass_DisableOptimizations)
		static CCompilerASTNodeDisableOptimizations	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand);
	};

	// Words: kind, variant. A value type only (else 224).
	QW_MARKER_CLASS(CCompilerASTNodePartialDerivative, ASTClass_PartialDerivative)
		static CCompilerASTNodePartialDerivative	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, u32 variant, CCompilerASTNode *operand);
		u32		Kind() const { return m_Words[0]; }
		u32		Variant() const { return m_Words[1]; }
	};

	// Word: kind. A value type made floating-point, per particle (else 224).
	QW_MARKER_CLASS(CCompilerASTNodeIntegrate, ASTClass_Integrate)
		static CCompilerASTNodeIntegrate	*Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, CCompilerASTNode *operand);
		u32		Kind() const { return m_Words[0]; }
	};

	// Word: query code. Types to a per-frame int.
	QW_MARKER_CLASS(CCompilerASTNodeCompilerIntrospection, ASTClass_CompilerIntrospection)
		static CCompilerASTNodeCompilerIntrospection	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 code);
		u32		Code() const { return m_Words[0]; }
	};

#undef QW_MARKER_CLASS
}
