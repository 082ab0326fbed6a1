// Creation of a core node in a graph, shared by the core node classes: the
// object in the graph's file, its default pins appended in order, then an
// optional set-up, Build and the graph's AddNode. A half-made node leaves the
// file again; the result is then null.
#pragma once

#include "ps_nodegraph_graph.h"

#include "hbo_context.h"

#include <initializer_list>

namespace Flarewisp
{
	namespace Nodegraph
	{
		struct SDefaultPin
		{
			const char	*m_Name;
			EDataType	m_Type;
		};

		template<typename _Node, typename _Setup>
		TRefPtr<_Node>	CreateCoreNode(CParticleNodeGraph *graph, std::initializer_list<SDefaultPin> inputs, std::initializer_list<SDefaultPin> outputs, const _Setup &setup)
		{
			if (graph == nullptr)
				return nullptr;
			QW_RELEASE_ASSERT_MESSAGE(_Node::m_Handler != nullptr, "HBO handler invoked without prior call to RegisterHandler() !");
			const PBaseObject	object = HBO::CContext::NewObjectFromHandler(_Node::m_Handler, nullptr, graph->File());
			TRefPtr<_Node>		node(HBO::Cast<_Node>(object.Get()));
			if (node == nullptr)
				return nullptr;
			bool	ok = true;
			for (const SDefaultPin &pin : inputs)
				ok = ok && node->AddInputPin(CStringView(pin.m_Name), pin.m_Type, true) != kInvalidIndex;
			for (const SDefaultPin &pin : outputs)
				ok = ok && node->AddOutputPin(CStringView(pin.m_Name), pin.m_Type, true) != kInvalidIndex;
			if (ok)
			{
				setup(*node);
				ok = node->Build() && graph->AddNode(node.Get());
			}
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
