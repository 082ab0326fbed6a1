// The syntax-tree generation context: pin bindings, local declarations and
// the alias walk over emitted statements.
#include "ps_nodegraph_frontend_context.h"

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"

#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_types.h"

#include "hbo_field_definition.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	// Hands the fence counter back, so that the parent or the layer goes on after the ids drawn
	// here and none is given out twice. The sink must outlive this context.
	SASTGenerationContext::~SASTGenerationContext()
	{
		if (m_FenceIdSink != nullptr)
			*m_FenceIdSink = m_FenceId;
	}

	bool	SASTGenerationContext::InitLayer(CCompilerASTContext *astContext, CCompilerASTNodeScope *scope, CCompilerMessageStream *messages,
											 const CParticleNodeGraph *graph, u32 *fenceIdSink)
	{
		m_ASTContext = astContext;
		m_Scope = scope;
		m_Messages = messages;
		m_Graph = graph;
		m_FenceIdSink = fenceIdSink;
		// Without a sink the ids start at 1, which keeps them apart from the default fence id 0
		// set below.
		m_FenceId = fenceIdSink != nullptr ? *fenceIdSink : 1;
		m_DefaultFenceId = 0;
		return m_PinBindings.Reserve(kInitialPinBindings);
	}

	// The child emits into the parent's scope and shares its tree and outputs through the same
	// pointers. It starts from a copy of the parent's fence counter and writes that back when
	// destroyed, so the parent must outlive it and must not draw ids in the meantime: they would
	// be overwritten.
	bool	SASTGenerationContext::InitChild(SASTGenerationContext &parent, const CParticleNodeGraph *graph, const CParticleNode *expanded, u32 defaultFenceId)
	{
		m_Environment = parent.m_Environment;
		m_Registry = parent.m_Registry;
		m_ASTContext = parent.m_ASTContext;
		m_Scope = parent.m_Scope;
		m_Messages = parent.m_Messages;
		m_BuildScope = parent.m_BuildScope;
		m_Stats = parent.m_Stats;
		m_BuildOptions = parent.m_BuildOptions;
		m_Outputs = parent.m_Outputs;
		m_BuildArgs = parent.m_BuildArgs;
		m_Origins = parent.m_Origins;
		m_Graph = graph;
		m_HasSetLife = parent.m_HasSetLife;
		m_Depth = parent.m_Depth + 1;
		m_FenceIdSink = &parent.m_FenceId;
		m_FenceId = parent.m_FenceId;
		m_DefaultFenceId = defaultFenceId;
		// Both arrays get their room up front, so the pushes below need no check: a parent stack
		// of 2 templates reserves 3.
		if (!m_TemplateStack.Reserve(parent.m_TemplateStack.Count() + 1) || !m_PinBindings.Reserve(kInitialPinBindings))
			return false;
		for (const CParticleNode *node : parent.m_TemplateStack)
			m_TemplateStack.PushBack(node);
		// The template now being expanded goes last, after those that enclose it.
		m_TemplateStack.PushBack(expanded);
		return true;
	}

	CCompilerASTNodeSymbolName	*SASTGenerationContext::FindBoundValue(const CParticleNodePinIn *pin) const
	{
		// Only the first connection is followed; an unwired input has no bound value.
		const CParticleNodePinOut	*source = pin != nullptr && pin->ConnectedCount() != 0 ? pin->ConnectedPin(0) : nullptr;
		return source != nullptr ? FindBinding(source) : nullptr;
	}

	// Looks a pin up in an index that is filled on demand: each call first adds the bindings
	// pushed since the last one. The method is const but still updates that index, so threads must
	// not share a context even for lookups.
	CCompilerASTNodeSymbolName	*SASTGenerationContext::FindBinding(const CParticleNodePinOut *pin) const
	{
		if (pin == nullptr)
			return nullptr;
		// A graph's every reader looks its source up: an index keeps the walk
		// linear in the nodes.
		bool	indexed = true;
		// With 5 bindings of which 3 are indexed, only positions 3 and 4 are added here.
		for (; m_IndexedBindings < m_PinBindings.Count() && indexed; ++m_IndexedBindings)
		{
			const u32	position = m_IndexedBindings;
			indexed = m_BindingIndex.Insert(m_PinBindings[position].m_Pin, u32(position)) != nullptr;
		}
		if (indexed)
		{
			const u32	*position = m_BindingIndex.Find(pin);
			return position != nullptr ? m_PinBindings[*position].m_Symbol : nullptr;
		}
		// Out of memory for the index: the scan gives the same answer.
		m_BindingIndex.Clear();
		// The loop above has already stepped past the binding that failed to insert. Clearing the
		// index and the count together makes the next call rebuild from the first binding.
		m_IndexedBindings = 0;
		for (const SPinBinding &b : m_PinBindings)
		{
			if (b.m_Pin == pin)
				return b.m_Symbol;
		}
		return nullptr;
	}

	// A binding made in this scope wins; only without one is the pin's export matched by name
	// against the values the parent handed in.
	CCompilerASTNode	*SASTGenerationContext::FindExportedValue(const CParticleNodePinIn *pin, bool markUsed)
	{
		if (pin == nullptr)
			return nullptr;
		if (CCompilerASTNodeSymbolName *bound = FindBoundValue(pin))
			return bound;
		const CParticleNodeTemplateExport	*exportNode = pin->BoundExport();
		if (!pin->ExportInParent() || exportNode == nullptr)
			return nullptr;
		for (SParentInput &input : m_ParentInputs)
		{
			// Inputs recorded without a pin have an empty name and must not match an export whose
			// name is empty as well.
			if (!input.m_Name.Empty() && input.m_Name.View() == exportNode->m_ExportedName.View())
			{
				// The mark sticks: a later lookup with markUsed false does not clear it.
				input.m_Used = input.m_Used || markUsed;
				return input.m_Value;
			}
		}
		return nullptr;
	}

	// Appends the declaration "type name(value)" to the current scope. The typename, the local and
	// its construction are created in that order, each checked before the next, and outName is
	// written on success only.
	bool	SASTGenerationContext::DeclareLocal(const char *baseName, const SCompilerLocation &location, const char *prefix, CCompilerASTNode *typeNode,
											   CCompilerASTNode *value, const char *explicitName, CString *outName)
	{
		if (value == nullptr || m_Scope == nullptr)
			return false;
		if (typeNode == nullptr)
			typeNode = CCompilerASTNodeTypename::CreateFromExpression(m_ASTContext, location, nullptr, nullptr);
		if (typeNode == nullptr)
			return false;
		// An explicit name is used as it stands, so its caller answers for it being unique in the
		// scope.
		const CString	name = explicitName != nullptr && explicitName[0] != '\0' ? CString(explicitName) : Nodegraph::JoinNames(baseName, prefix);
		if (name.Empty())
			return false;
		CCompilerASTNodeDataViewLocal		*local = CCompilerASTNodeDataViewLocal::Create(m_ASTContext, location, name.View(), typeNode);
		if (local == nullptr)
			return false;
		// Declared with its value, as the parser marks "type name(value)": reads
		// of it are no reads of an unset variable.
		local->SetInitialized();
		CCompilerASTNode *const				args[1] = { value };
		CCompilerASTNodeLocalConstruction	*init = CCompilerASTNodeLocalConstruction::Create(m_ASTContext, location, local,
																							  TMemoryView<CCompilerASTNode* const>(args, 1), CCompilerASTNode::kVoidType, 0);
		if (init == nullptr || !m_Scope->AddStatement(init))
			return false;
		if (outName != nullptr)
			*outName = name;
		return true;
	}

	// The name must not be null or empty: DeclareLocal would then make up a name of its own, and
	// the symbol returned here would not refer to the declared local.
	CCompilerASTNodeSymbolName	*SASTGenerationContext::DeclareLocalSymbol(const CParticleNodePinAbstract *pin, CCompilerASTNode *value, const char *name)
	{
		SCompilerLocation	location;
		Nodegraph::MakePinRef(location, pin);
		// The fence id is that of the node being emitted, which PrepareNode leaves in
		// m_NodeFenceId.
		location.m_Trailing[Nodegraph::LocationWord_FenceId] = m_NodeFenceId;
		if (!DeclareLocal(nullptr, location, nullptr, nullptr, value, name, nullptr))
			return nullptr;
		return CCompilerASTNodeSymbolName::Create(m_ASTContext, location, CStringView(name), false, nullptr);
	}

	// Stores the value in a new local and records a symbol naming that local as the pin's binding.
	// Inputs wired to the pin find the symbol through FindBinding, so they read the local by name
	// rather than share the value's subtree.
	bool	SASTGenerationContext::BindOutputPin(const CParticleNodePinOut *pin, CCompilerASTNode *value)
	{
		if (pin == nullptr)
			return false;
		SCompilerLocation	location;
		Nodegraph::MakePinRef(location, pin);
		location.m_Trailing[Nodegraph::LocationWord_FenceId] = m_NodeFenceId;
		CString				name;
		if (!DeclareLocal(pin->SelfName().Str(), location, m_NodePrefix.Str(), nullptr, value, nullptr, &name))
			return false;
		CCompilerASTNodeSymbolName	*symbol = CCompilerASTNodeSymbolName::Create(m_ASTContext, location, name.View(), false, nullptr);
		if (symbol == nullptr)
			return false;
		SPinBinding	binding;
		binding.m_Pin = pin;
		binding.m_Symbol = symbol;
		return m_PinBindings.PushBack(binding) != kInvalidIndex;
	}

	namespace Nodegraph
	{
		// Follows a symbol back through locals that merely copy another name. After the statements
		// x(s) and y(x), the symbol y resolves to x and then to s. A local initialised with
		// anything but a plain name keeps its own name.
		CString	ResolveLocalAlias(const CCompilerASTNodeScope *statements, const CCompilerASTNode *symbol)
		{
			if (symbol == nullptr || symbol->SubClass() != CCompilerASTNodeSymbolName::ASTNodeGUID())
				return CString();
			CString	current(static_cast<const CCompilerASTNodeSymbolName*>(symbol)->Name());
			if (statements == nullptr)
				return current;
			// One backward pass is enough: a local's source is declared before the local, so after
			// a renaming the next match lies among the statements still to be visited.
			for (u32 i = statements->StatementCount(); i-- > 0; )
			{
				const CCompilerASTNode	*s = statements->Statement(i);
				if (s == nullptr || s->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
					continue;
				const CCompilerASTNodeLocalConstruction	*c = static_cast<const CCompilerASTNodeLocalConstruction*>(s);
				const CCompilerASTNode					*target = c->Target();
				if (target == nullptr || target->SubClass() != CCompilerASTNodeDataView::ASTNodeGUID())
					continue;
				const CCompilerASTNodeDataView	*view = static_cast<const CCompilerASTNodeDataView*>(target);
				if (view->Name() != current.View())
					continue;
				if (view->Kind() != CCompilerASTNodeDataView::Kind_Local)
					return current;		// a field or external: the walk ends on its name
				const CCompilerASTNode	*arg = c->ArgumentCount() != 0 ? c->Argument(0) : nullptr;
				if (arg != nullptr && arg->SubClass() == CCompilerASTNodeSymbolName::ASTNodeGUID())
					current = CString(static_cast<const CCompilerASTNodeSymbolName*>(arg)->Name());
			}
			return current;
		}

		// Lists the fields in which two exports differ, by name up to the fourth and by count
		// beyond it: six differences A to F give "A, B, C, D, and 2 more...". A null export gives
		// an empty list.
		CString	ListMismatchingExportProperties(const CParticleNodeTemplateExport *a, const CParticleNodeTemplateExport *b)
		{
			if (a == nullptr || b == nullptr)
				return CString();
			static const char	*const kSkipped[] = { "CustomName", "Description", "ExecStage", "ExecFrequency" };
			CString	list;
			u32		differing = 0;
			for (u32 i = 0; i < a->FieldCount(); ++i)
			{
				const HBO::CFieldDefinition	*def = a->GetFieldDefinition(i);
				if (def == nullptr || def->IsIgnored(a))
					continue;
				if (def->Category() != nullptr && CStringView(def->Category()) == CStringView("Internal"))
					continue;
				bool	skipped = false;
				for (const char *name : kSkipped)
					skipped = skipped || CStringView(def->Name()) == CStringView(name);
				if (skipped || def->Equals(b, a->FieldData(i)))
					continue;
				if (differing < 4)
					list = differing == 0 ? CString(def->Name()) : CString::Format("%s, %s", list.Str(), def->Name());
				++differing;
			}
			if (differing > 4)
				list = CString::Format("%s, and %d more...", list.Str(), s32(differing - 4));
			return list;
		}

		// The prefix comes first in the result although it is the second parameter: "Value" with
		// the prefix "3_" gives "3__Value". A null part reads as empty text and the underscore
		// stays.
		CString	JoinNames(const char *name, const char *prefix)
		{
			return CString::Format("%s_%s", prefix != nullptr ? prefix : "", name != nullptr ? name : "");
		}

		CString	ConcatNames(const char *a, const char *b)
		{
			return CString::Format("%s%s", a != nullptr ? a : "", b != nullptr ? b : "");
		}

		// Builds a call of age with ParticleContextI as its argument and joins it to the symbol
		// effect by an operator node. The context name must match the one that
		// SetupParticleCompilerContext declares from kContextSymbols.
		CCompilerASTNode	*EmitEffectAge(CCompilerASTContext *context, const SCompilerLocation &location)
		{
			CCompilerASTNodeSymbolName	*effect = CCompilerASTNodeSymbolName::Create(context, location, CStringView("effect"), false, nullptr);
			CCompilerASTNodeSymbolName	*age = CCompilerASTNodeSymbolName::Create(context, location, CStringView("age"), true, nullptr);
			CCompilerASTNodeSymbolName	*ctx = CCompilerASTNodeSymbolName::Create(context, location, CStringView("ParticleContextI"), false, nullptr);
			if (effect == nullptr || age == nullptr || ctx == nullptr)
				return nullptr;
			CCompilerASTNode *const	args[1] = { ctx };
			if (!age->SetArguments(TMemoryView<CCompilerASTNode* const>(args, 1)))
				return nullptr;
			return CCompilerASTNodeOperator::Create(context, location, 7, effect, age);
		}
	}
}

namespace Flarewisp
{
	// Adds what the child collected to this context. After a failed append the remaining lists are
	// still merged, and the result tells of the failure.
	bool	SASTGenerationContext::MergeChild(const SASTGenerationContext &child)
	{
		m_HasSetLife = m_HasSetLife || child.m_HasSetLife;
		// An empty source is no failure, whatever index the append returns for it.
		bool	ok = m_SpatialQueries.PushBack(child.m_SpatialQueries.View()) != kInvalidIndex || child.m_SpatialQueries.Empty();
		for (u32 c = 0; c < kRendererClassCount; ++c)
			ok &= m_RendererLists[c].PushBack(child.m_RendererLists[c].View()) != kInvalidIndex || child.m_RendererLists[c].Empty();
		return ok;
	}

	bool	SASTGenerationContext::AddParentInputs(TMemoryView<const SPinValue> inputs)
	{
		// The sum is taken in 64 bits so that it cannot wrap; with the room reserved, the pushes
		// below go unchecked.
		if (!m_ParentInputs.Reserve(u64(m_ParentInputs.Count()) + inputs.Count()))
			return false;
		for (const SPinValue &in : inputs)
		{
			SParentInput	input;
			// An input without a pin keeps an empty name: its value is recorded, but
			// FindExportedValue passes over it.
			if (in.m_Pin != nullptr)
				input.m_Name = in.m_Pin->SelfName();
			input.m_Value = in.m_Value;
			m_ParentInputs.PushBack(input);
		}
		return true;
	}

	// Finds the declaration of a pinned attribute from a symbol made of "__a_" and the attribute's
	// name: "__a_Color" looks for "Color". The bare prefix names no attribute and gives null.
	const CParticleAttributeSamplerDeclaration	*SASTGenerationContext::FindAttributeSampler(CStringId nameId) const
	{
		static const CStringView	kPrefix("__a_", 4);
		if (m_BuildArgs == nullptr)
			return nullptr;
		const CStringView	name = nameId.ToStringView();
		if (name.Length() <= kPrefix.Length() || !Strings::StartsWith(name.Data(), kPrefix.Data(), name.Length(), kPrefix.Length()))
			return nullptr;
		const CStringView	attribute(name.Data() + kPrefix.Length(), name.Length() - kPrefix.Length());
		for (const SDescriptorBuildArgs::SPinnedAttribute &pinned : m_BuildArgs->m_PinnedAttributes)
		{
			if (pinned.m_Declaration != nullptr && pinned.m_Name.View() == attribute)
				return pinned.m_Declaration;
		}
		return nullptr;
	}

	// Resolves the symbol through its local aliases first, then compares the name with the output
	// samplers. The result is an index into m_Outputs->m_Samplers, valid while that array keeps
	// its order.
	u32	SASTGenerationContext::FindOutputSamplerBySymbol(const CCompilerASTNode *symbol, const CCompilerASTNodeScope *statements) const
	{
		if (m_Outputs == nullptr)
			return kInvalidIndex;
		const CString	name = Nodegraph::ResolveLocalAlias(statements, symbol);
		if (name.Empty())
			return kInvalidIndex;
		for (u32 i = 0; i < m_Outputs->m_Samplers.Count(); ++i)
		{
			if (m_Outputs->m_Samplers[i].m_Name.View() == name.View())
				return i;
		}
		return kInvalidIndex;
	}

	namespace Nodegraph
	{
		bool	CASTOrigins::Set(const CCompilerASTNode *node, const CCompilerASTNode *origin)
		{
			if (node == nullptr || node->Handle() == kInvalidIndex)
				return false;
			const u32	handle = node->Handle();
			if (handle >= m_ByHandle.Count())
			{
				// Of already reports null for a handle past the end, so a null origin needs no
				// growth.
				if (origin == nullptr)
					return true;
				if (!m_ByHandle.Resize(u64(handle) + 1))
					return false;
			}
			m_ByHandle[handle] = origin;
			return true;
		}

		const CCompilerASTNode	*CASTOrigins::Of(const CCompilerASTNode *node) const
		{
			if (node == nullptr || node->Handle() >= m_ByHandle.Count())
				return nullptr;
			return m_ByHandle[node->Handle()];
		}

		// Raises a node's stage and frequency to at least those of the origin on top of the stack.
		// A node with an origin pushes it first, so the origin covers the node itself and its
		// subtree until InheritStagePost takes it off.
		void	InheritStagePre(CCompilerASTNode *node, void *user)
		{
			SStageInheritanceWalk	*walk = static_cast<SStageInheritanceWalk*>(user);
			const CCompilerASTNode	*origin = walk->m_Origins != nullptr ? walk->m_Origins->Of(node) : nullptr;
			if (origin != nullptr && walk->m_Stack.PushBack(origin) == kInvalidIndex)
				walk->m_Failed = true;
			if (walk->m_Stack.Empty())
				return;
			const SCompilerLocation	&top = walk->m_Stack.Last()->Location();
			u32						*words = node->Location().m_Trailing;
			// Each word takes the larger value: 2 under an origin of 3 becomes 3, while 4 stays 4.
			for (u32 w : { u32(LocationWord_Stage), u32(LocationWord_Frequency) })
				words[w] = words[w] < top.m_Trailing[w] ? top.m_Trailing[w] : words[w];
		}

		void	InheritStagePost(CCompilerASTNode *node, void *user)
		{
			SStageInheritanceWalk	*walk = static_cast<SStageInheritanceWalk*>(user);
			const CCompilerASTNode	*origin = walk->m_Origins != nullptr ? walk->m_Origins->Of(node) : nullptr;
			// The comparison keeps a node whose push failed from popping a different origin that
			// belongs to an enclosing node.
			if (origin != nullptr && !walk->m_Stack.Empty() && walk->m_Stack.Last() == origin)
				walk->m_Stack.PopBack();
		}
	}
}
