/*
 * Implements what syntax-tree nodes have in common: creation and destruction, handles, tree walks,
 * type propagation and diagnostics. A node registers itself with its context on construction, and
 * its handle names the slot whose node currently stands for it. DoPropagateTypes wraps the node's
 * own PropagateTypes and points the handle at the result, so that others holding the old node
 * reach the replacement through Current. Parents type their children through TypedChild, which
 * stores that replacement. Messages go to the context, which decides their level.
 */
#include "cp_ast_node.h"
#include "cp_ast_context.h"

#include "kr_mem.h"
#include "kr_string_format.h"

namespace Flarewisp
{
	CCompilerASTNode::CCompilerASTNode(CCompilerASTContext *context, u32 classId, const SCompilerLocation &location)
	:	m_Context(context)
	,	m_ClassId(classId)
	,	m_Location(location)
	{
		// A constructor cannot return failure, so a full pool shows only as an invalid handle,
		// which _Registered checks.
		if (m_Context != nullptr)
			m_Handle = m_Context->AddNode(this);
	}

	CCompilerASTNode::~CCompilerASTNode() = default;

	void	*CCompilerASTNode::_AllocNode(u64 size, u32 alignment)
	{
		return Mem::_RawAlloc(size, alignment < 8 ? 8 : alignment, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	// The destructor is called by hand because the memory comes from _AllocNode; the allocator
	// arguments here must match the ones used there.
	void	CCompilerASTNode::Destroy(CCompilerASTNode *node)
	{
		if (node == nullptr)
			return;
		node->~CCompilerASTNode();
		Mem::_RawFree(node, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	// The check after creating a node: true if it exists and, when there is a context, has a slot.
	// Otherwise the node is destroyed, out of memory is reported and the caller's pointer must not
	// be used.
	bool	CCompilerASTNode::_Registered(CCompilerASTContext *context, CCompilerASTNode *node)
	{
		if (node != nullptr && (context == nullptr || node->m_Handle != kInvalidIndex))
			return true;
		// Never reachable through an invalid handle: the node goes at once.
		Destroy(node);
		if (context != nullptr)
			context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
		return false;
	}

	void	CCompilerASTNode::_CopyBaseInto(CCompilerASTNode &clone) const
	{
		clone.m_Location.CopyFrom(m_Location);
	}

	// Looks up the node that stands for this one. If a node from slot 4 was replaced by the node
	// in slot 9, its handle is 9 and this answers the latter. Without a context or slot it answers
	// the node itself.
	CCompilerASTNode	*CCompilerASTNode::Current() const
	{
		if (m_Context == nullptr || m_Handle == kInvalidIndex)
			return const_cast<CCompilerASTNode*>(this);
		CCompilerASTNode	*node = m_Context->NodeAt(m_Handle);
		return node != nullptr ? node : const_cast<CCompilerASTNode*>(this);
	}

	void	CCompilerASTNode::RedirectTo(const CCompilerASTNode *other)
	{
		// Handles index the pool of one context, so one from another context would name an
		// unrelated node.
		if (other != nullptr && other->m_Context == m_Context)
			m_Handle = other->m_Handle;
	}

	CCompilerASTNode	*CCompilerASTNode::LocalDispatch(SCompilerASTSymbolDomains &)
	{
		return this;
	}

	namespace
	{
		// One level of an explicit depth-first walk.
		struct SWalkFrame
		{
			CCompilerASTNode	*m_Node;
			u32					m_Next;
		};
	}

	// Walks the tree below this node with an explicit stack, so depth costs heap memory and not
	// call stack. A node with several parents is visited once for each of them. The walk ends
	// early, without a report, when the stack cannot grow.
	void	CCompilerASTNode::VisitChildren(FVisit pre, FVisit post, void *user)
	{
		TArray<SWalkFrame>	stack;
		if (stack.PushBack(SWalkFrame{ this, 0 }) == kInvalidIndex)
			return;
		while (!stack.Empty())
		{
			SWalkFrame			&top = stack.Last();
			CCompilerASTNode	*node = top.m_Node;
			if (top.m_Next >= node->ChildCount())
			{
				stack.PopBack();
				// An empty stack means the starting node itself was finished; Visit makes the
				// calls for that one.
				if (!stack.Empty() && post != nullptr)
					post(node, user);
				continue;
			}
			// The index is advanced before the push below, which may move the stack and leave top
			// dangling.
			CCompilerASTNode	*child = node->Child(top.m_Next++);
			if (child == nullptr)
				continue;
			if (pre != nullptr)
				pre(child, user);
			if (stack.PushBack(SWalkFrame{ child, 0 }) == kInvalidIndex)
				return;
		}
	}

	void	CCompilerASTNode::Visit(FVisit pre, FVisit post, void *user)
	{
		if (pre != nullptr)
			pre(this, user);
		VisitChildren(pre, post, user);
		if (post != nullptr)
			post(this, user);
	}

	// Adds one use to a child for each link to it, but descends only on the first. A node with two
	// parents ends at 2 while its own children are counted once from it.
	void	CCompilerASTNode::AddRefChildren()
	{
		TArray<CCompilerASTNode*>	pending;
		if (pending.PushBack(this) == kInvalidIndex)
			return;
		while (!pending.Empty())
		{
			CCompilerASTNode	*node = pending.PopBackAndGet();
			const u32			n = node->ChildCount();
			for (u32 i = 0; i < n; ++i)
			{
				CCompilerASTNode	*child = node->Child(i);
				if (child == nullptr)
					continue;
				const u16	before = child->m_UseCount;
				// Saturates: a wrap to 0 would read as unreachable.
				if (before != 0xFFFF)
					++child->m_UseCount;
				if (before == 0 && pending.PushBack(child) == kInvalidIndex)
					return;
			}
		}
	}

	// The result is stored back in the parent, null included, so a failed child is no longer
	// linked. A shared child that is already typed is not propagated again.
	CCompilerASTNode	*CCompilerASTNode::TypedChild(u32 index, SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*child = Child(index);
		if (child == nullptr)
			return nullptr;
		child = child->Current();
		if (!child->IsTyped())
			child = child->DoPropagateTypes(domains);
		SetChild(index, child);
		return child;
	}

	CCompilerASTNode	*CCompilerASTNode::DoPropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		if (domains.m_ExpressionNesting >= kMaxExpressionNesting)
		{
			// Reported once, here at the deepest node; every parent fails silently.
			if (domains.m_NestingReported == 0)
			{
				domains.m_NestingReported = 1;
				Error(161, "expression nested too deeply (more than %d levels)", s32(kMaxExpressionNesting));
			}
			return nullptr;
		}
		// Restored before the result is tested, so a failing node leaves the depth balanced for
		// its siblings.
		++domains.m_ExpressionNesting;
		if (m_Prerequisite != nullptr)
		{
			m_Prerequisite = m_Prerequisite->Current();
			if (!m_Prerequisite->IsTyped())
				m_Prerequisite = m_Prerequisite->DoPropagateTypes(domains);
		}
		CCompilerASTNode	*r = PropagateTypes(domains);
		--domains.m_ExpressionNesting;
		if (r == nullptr)
			return nullptr;
		// From here on Current on this node answers the result.
		m_Handle = r->m_Handle;
		r->m_Flags |= Flag_Typed;
		if (r != this)
		{
			u32			*rw = r->m_Location.m_Trailing;
			const u32	*nw = m_Location.m_Trailing;
			// The replacement takes the larger of elements 1 and 2 and this node's element 3: 5,
			// 2, 0 merged with 3, 7, 9 gives 5, 7, 9.
			rw[1] = rw[1] > nw[1] ? rw[1] : nw[1];
			rw[2] = rw[2] > nw[2] ? rw[2] : nw[2];
			rw[3] = nw[3];
			// The prerequisite moves on with the replacement, unless that already has its own.
			if (r->m_Prerequisite == nullptr)
				r->m_Prerequisite = m_Prerequisite;
		}
		return r;
	}

	//----------------------------------------------------------------------------
	// Diagnostics

	namespace
	{
		CString	FormatText(const char *format, va_list args)
		{
			char		buffer[CCompilerMessageStream::kFormatBufferSize];
			const u32	length = Strings::VSNPrintf(buffer, sizeof(buffer), format, args);
			return CString::FromBuffer(buffer, length);
		}
	}

	// The context turns the code and the class, 1 for warnings and 2 for errors, into the level. A
	// node without a context drops the message before formatting it.
	void	CCompilerASTNode::_ReportV(u32 code, s32 severityClass, const char *format, va_list args)
	{
		if (m_Context == nullptr)
			return;
		const CString	text = FormatText(format, args);
		m_Context->AddMessage(code, m_Context->LevelFor(code, severityClass), m_Location, text);
	}

	void	CCompilerASTNode::Warning(u32 code, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_ReportV(code, 1, format, args);
		va_end(args);
	}

	void	CCompilerASTNode::Error(u32 code, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_ReportV(code, 2, format, args);
		va_end(args);
	}

	void	CCompilerASTNode::WarningAt(u32 code, const SCompilerLocation &location, const CString &text)
	{
		if (m_Context != nullptr)
			m_Context->AddMessage(code, m_Context->LevelFor(code, 1), location, text);
	}

	// Takes finished text and a location chosen by the caller, for messages that belong elsewhere
	// than at this node.
	void	CCompilerASTNode::ErrorAt(u32 code, const SCompilerLocation &location, const CString &text)
	{
		if (m_Context != nullptr)
			m_Context->AddMessage(code, m_Context->LevelFor(code, 2), location, text);
	}
}
