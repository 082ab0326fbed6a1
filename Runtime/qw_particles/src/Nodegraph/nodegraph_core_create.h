// Creation of a node in a graph, shared by every node class: the object in
// the graph's file, its default pins appended in order (each visible or not),
// then an optional set-up (pin default values, the class's variant field),
// Build and the graph's AddNode. A set-up answering false fails the creation
// like a pin that cannot be added. A half-made node leaves the file again; the
// result is then null.
#pragma once

#include "ps_nodegraph_graph.h"

#include "hbo_context.h"

#include <initializer_list>
#include <type_traits>

namespace Flarewisp
{
	namespace Nodegraph
	{
		struct SDefaultPin
		{
			const char	*m_Name;
			EDataType	m_Type;
			bool		m_Visible = true;
		};

		template<typename _Node, typename _Setup>
		TRefPtr<_Node>	CreateCoreNode(CParticleNodeGraph *graph, std::initializer_list<SDefaultPin> inputs, std::initializer_list<SDefaultPin> outputs, const _Setup &setup)
		{
			if (graph == nullptr)
				return nullptr;
			QW_RELEASE_ASSERT_MESSAGE(_Node::m_Handler != nullptr, "HBO handler invoked without prior call to RegisterHandler() !");
			if (_Node::m_Handler == nullptr)
				return nullptr;
			const PBaseObject	object = HBO::CContext::NewObjectFromHandler(_Node::m_Handler, nullptr, graph->File());
			TRefPtr<_Node>		node(HBO::Cast<_Node>(object.Get()));
			if (node == nullptr)
				return nullptr;
			bool	ok = true;
			for (const SDefaultPin &pin : inputs)
				ok = ok && node->AddInputPin(CStringView(pin.m_Name), pin.m_Type, pin.m_Visible) != kInvalidIndex;
			for (const SDefaultPin &pin : outputs)
				ok = ok && node->AddOutputPin(CStringView(pin.m_Name), pin.m_Type, pin.m_Visible) != kInvalidIndex;
			if (ok)
			{
				if constexpr (std::is_same_v<decltype(setup(*node)), bool>)
					ok = setup(*node);
				else
					setup(*node);
			}
			ok = ok && node->Build() && graph->AddNode(node.Get());
			if (ok)
				return node;
			node->DeleteNode();
			return nullptr;
		}

		template<typename _Node>
		TRefPtr<_Node>	CreateCoreNode(CParticleNodeGraph *graph, std::initializer_list<SDefaultPin> inputs, std::initializer_list<SDefaultPin> outputs)
		{
			return CreateCoreNode<_Node>(graph, inputs, outputs, [](_Node &) {});
		}

		// A keyword text over constant characters.
		inline CParticleNode::SKeywords	ConstantKeywords(const char *text)
		{
			CParticleNode::SKeywords	k;
			k.m_Text = text;
			k.m_Length = Strings::Length(text);
			return k;
		}
	}
}
