// CCompilerASTNode: the base of every syntax-tree node.
//
// Nodes are owned by the pool of their CCompilerASTContext and live until the
// context is cleared; children are plain pointers and a node may have several
// parents (the tree is a directed acyclic graph). Type propagation replaces
// nodes rather than changing them: a replaced node takes its replacement's
// pool handle, and parents read every child through Current(), so one
// replacement reaches all of them.
//
// Node class identifiers are small integers handed out by the process-wide
// class-name registry (RegisterASTNodeClasses at compiler start-up gives the
// 30 classes the ids 0 to 29 in their fixed order); until then they are -1.
//
// Walks over the tree (Visit, the use-count marking) keep their own stack on
// the heap: compile jobs run on small worker stacks and scripts come from
// effect files, so no tree depth can exhaust the thread's stack. Typing
// recurses, but counts its nesting and stops past kMaxExpressionNesting.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

#include <cstdarg>
#include <new>
#include <utility>

#include "cp_message_stream.h"

namespace Flarewisp
{
	class CCompilerASTContext;
	struct SCompilerASTSymbolDomains;

	namespace Compiler
	{
		// Execution frequency of a value: how often it may change.
		enum EExecFrequency : u32
		{
			Frequency_Unknown = 0,
			Frequency_Constant = 1,
			Frequency_PerFrame = 2,
			Frequency_PerInstance = 3,
			Frequency_PerParticle = 4,
		};
		// "unknown", "constant", "per-frame", "per-instance", "per-particle".
		const char	*FrequencyWord(u32 frequency);

		// The node classes, in registration order.
		enum EASTNodeClass : u32
		{
			ASTClass_Void, ASTClass_Typename, ASTClass_ExprTypeSwitch, ASTClass_StaticTest, ASTClass_SymbolName,
			ASTClass_ConstantBase, ASTClass_ConstantNone, ASTClass_DataView, ASTClass_LocalConstruction,
			ASTClass_TypeConverter, ASTClass_Operator, ASTClass_MathOp, ASTClass_MathFunction, ASTClass_MathFunction3,
			ASTClass_Select, ASTClass_Reinterpret, ASTClass_DiscretizationPoint, ASTClass_DuplicateAtSpawn,
			ASTClass_PartialDerivative, ASTClass_Integrate, ASTClass_DisableOptimizations, ASTClass_CompilerIntrospection,
			ASTClass_Scope, ASTClass_VectorSwizzler, ASTClass_VectorPermute, ASTClass_VectorGetDim, ASTClass_VectorSetDim,
			ASTClass_Function, ASTClass_CallFunction, ASTClass_Version,
			ASTClass_Count
		};

		// The class-name registry. Registering a present name returns its id;
		// a new name takes the first free slot (the registry grows by half its
		// size plus nine). kInvalidIndex when out of memory.
		u32			RegisterASTNodeClassName(const char *name);
		u32			ASTNodeClassNameCount();
		const char	*ASTNodeClassName(u32 id);		// null outside
		// Start-up: registers the 30 class names in order and fills ASTNodeClassId.
		bool		RegisterASTNodeClasses();
		// Shutdown: releases every name; the ids go back to -1.
		void		ReleaseASTNodeClasses();
		// The registered id of a class, -1 before start-up.
		u32			ASTNodeClassId(EASTNodeClass cls);
	}

	class CCompilerASTNode : public CNonCopyable
	{
	public:
		static constexpr u32	kVoidType = 0x40000000u;		// also: not typed yet
		static constexpr u32	kMaxExpressionNesting = 256;

		enum EFlags : u8
		{
			Flag_Typed = 0x01,
		};

		// Walk callbacks: node and the caller's value.
		typedef void	(*FVisit)(CCompilerASTNode *node, void *user);

		//--------------------------------------------------------------------------
		// Virtual interface.

		// Marking step of the use counts: every direct child gains one use, and a
		// child reached for the first time has its own children marked (walked
		// with an explicit stack).
		virtual void				AddRefChildren();
		// Shallow copy in `context` (may be null): same class fields and child
		// pointers, copied location, untyped. Null on failure.
		virtual CCompilerASTNode	*Clone(CCompilerASTContext *context) const = 0;
		// For every direct child, in class order: pre(child), the child's
		// children, post(child). Null children and null callbacks are skipped.
		virtual void				VisitChildren(FVisit pre, FVisit post, void *user);
		virtual						~CCompilerASTNode();
		// First sub-pass over a scope's statements; the node to keep in place.
		virtual CCompilerASTNode	*LocalDispatch(SCompilerASTSymbolDomains &domains);
		// Resolves, checks and types the node; the node that stands for it from
		// now on, or null after reporting the error.
		virtual CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) = 0;
		virtual bool				IsConstant() const { return false; }
		virtual bool				IsSideEffectFree() const = 0;

		// Direct children in class order, for the generic walks.
		virtual u32					ChildCount() const { return 0; }
		virtual CCompilerASTNode	*Child(u32 index) const { return nullptr; }
		virtual void				SetChild(u32 index, CCompilerASTNode *child) {}

		//--------------------------------------------------------------------------

		CCompilerASTContext			*Context() const { return m_Context; }
		u32							Handle() const { return m_Handle; }
		u32							SubClass() const { return m_ClassId; }
		u32							Type() const { return m_Type; }
		void						SetType(u32 type) { m_Type = type; }
		const SCompilerLocation		&Location() const { return m_Location; }
		SCompilerLocation			&Location() { return m_Location; }
		CCompilerASTNode			*Prerequisite() const { return m_Prerequisite; }
		void						SetPrerequisite(CCompilerASTNode *node) { m_Prerequisite = node; }
		bool						IsTyped() const { return (m_Flags & Flag_Typed) != 0; }
		u32							Frequency() const { return m_FrequencyByte & 0x0Fu; }
		void						SetFrequency(u32 frequency) { m_FrequencyByte = u8((m_FrequencyByte & 0xF0u) | (frequency & 0x0Fu)); }
		u32							UseCount() const { return m_UseCount; }

		// The node standing in this node's pool slot now.
		CCompilerASTNode			*Current() const;
		// From now on Current() of this node yields what stands in other's slot.
		void						RedirectTo(const CCompilerASTNode *other);
		CCompilerASTNode			*CloneInto(CCompilerASTContext *context) const { return Clone(context != nullptr ? context : m_Context); }
		// pre(this), the children, post(this).
		void						Visit(FVisit pre, FVisit post, void *user);
		// Types this node and installs its replacement.
		CCompilerASTNode			*DoPropagateTypes(SCompilerASTSymbolDomains &domains);
		CCompilerASTNode			*EnsureTyped(SCompilerASTSymbolDomains &domains) { return IsTyped() ? this : DoPropagateTypes(domains); }
		// Child `index` through its handle, typed: stored back; null when it failed.
		CCompilerASTNode			*TypedChild(u32 index, SCompilerASTSymbolDomains &domains);

		// Diagnostics into the context's stream, at the node's location.
		void	Warning(u32 code, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		void	Error(u32 code, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		void	WarningAt(u32 code, const SCompilerLocation &location, const CString &text);
		void	ErrorAt(u32 code, const SCompilerLocation &location, const CString &text);

		// Destroys and frees a node made by CreateNode (pool nodes go with their context).
		static void	Destroy(CCompilerASTNode *node);

	protected:
		CCompilerASTNode(CCompilerASTContext *context, u32 classId, const SCompilerLocation &location);

		// Allocates a node as an object allocation and registers it in the
		// context's pool. A node whose registration fails is never used: it is
		// destroyed, the context gets the generic out-of-memory error, and the
		// result is null.
		template<typename T, typename... Args>
		static T	*CreateNode(CCompilerASTContext *context, Args&&... args);
		static void	*_AllocNode(u64 size, u32 alignment);
		static bool	_Registered(CCompilerASTContext *context, CCompilerASTNode *node);

		void		_ReportV(u32 code, s32 severityClass, const char *format, va_list args) QW_PRINTF_FORMAT(4, 0);

		// What Clone() keeps: the source's location (classes copy their own fields).
		void		_CopyBaseInto(CCompilerASTNode &clone) const;

	private:
		friend class CCompilerASTContext;

		CCompilerASTContext		*m_Context;
		u32						m_Handle = kInvalidIndex;
		u32						m_ClassId;
		u32						m_Type = kVoidType;
		SCompilerLocation		m_Location;
		CCompilerASTNode		*m_Prerequisite = nullptr;
		u8						m_Flags = 0;
		u8						m_FrequencyByte = 0;
		u16						m_UseCount = 0;
	};

	template<typename T, typename... Args>
	T	*CCompilerASTNode::CreateNode(CCompilerASTContext *context, Args&&... args)
	{
		void	*mem = _AllocNode(sizeof(T), alignof(T));
		if (mem == nullptr)
		{
			_Registered(context, nullptr);
			return nullptr;
		}
		T	*node = new (mem) T(context, std::forward<Args>(args)...);
		return _Registered(context, node) ? node : nullptr;
	}
}
