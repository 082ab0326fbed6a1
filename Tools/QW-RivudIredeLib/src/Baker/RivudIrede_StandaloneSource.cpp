// The standalone effect source: external templates and renderer materials
// copied into the effect's own file.
#include "RivudIrede_StandaloneSource.h"
#include "RivudIrede_Oven_Particle.h"

#include "ps_effect.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_renderer_material.h"
#include "ps_samplers.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_text_objects.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace StandaloneSource
	{
		namespace
		{
			// Rewrites an effect file so that it carries its external templates and renderer
			// materials itself. The template pass goes first: each template node with an external
			// path gets a graph in the effect's own file, reused or cloned, and is then pointed at
			// it by name. The material pass follows and therefore also meets renderers that came
			// in with the clones. Both passes gather objects into an ordered list, copy them by
			// writing them to text and merging that text back, and match clones to sources by
			// index. The clone map is shared by the whole template pass, so a source graph met
			// twice gets one clone.
			template<typename V>
			bool	Set(CBaseObject &object, const char *field, const V &value)
			{
				return object.SetField(object.FindFieldIndex(CStringView(field)), &value);
			}

			// Returns false without writing when either object lacks the field. The callers here
			// ignore that result, so such a field keeps the value the new object was created with.
			bool	CopyField(CBaseObject &target, const CBaseObject &source, const char *field)
			{
				const u32	t = target.FindFieldIndex(CStringView(field));
				const u32	s = source.FindFieldIndex(CStringView(field));
				return t != kInvalidIndex && s != kInvalidIndex && target.CopyFieldFrom(t, &source, s);
			}

			// Replaces the whole link array. The space is reserved up front, which is why the
			// individual pushes are not checked.
			template<typename _Link>
			bool	SetLinks(CBaseObject &object, const char *field, TMemoryView<_Link> links)
			{
				HBO::TFieldArray<HBO::PLinkValue>	values;
				if (!values.Reserve(links.Count()))
					return false;
				for (const _Link &link : links)
					values.PushBack(HBO::PLinkValue(link.Get()));
				return Set(object, field, values);
			}

			// `object`'s links, in field order (single links and arrays of them).
			template<typename _Visit>
			bool	ForEachLink(const CBaseObject &object, _Visit &&visit)
			{
				for (u32 f = 0; f < object.FieldCount(); ++f)
				{
					// The type code decides how the raw field data is cast below: one link value
					// or an array of them. Fields that are not links must be skipped before either
					// cast.
					const HBO::CFieldType	type(object.FieldTypeCode(f));
					if (type.SubType() != HBO::GenericType_Link)
						continue;
					if (!type.IsArray())
					{
						if (!visit(static_cast<const HBO::PLinkValue*>(object.FieldData(f))->Get()))
							return false;
						continue;
					}
					const HBO::TFieldArray<HBO::PLinkValue>	&links = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(object.FieldData(f));
					for (const HBO::PLinkValue &link : links)
					{
						if (!visit(link.Get()))
							return false;
					}
				}
				return true;
			}

			// The owned objects of one collected object, in walk order.
			bool	Children(CBaseObject *object, TArray<CBaseObject*> &out)
			{
				// A missing child counts as success, so false from `add` means only that the list
				// could not grow.
				auto	add = [&out](CBaseObject *child) { return child == nullptr || out.PushBack(child) != kInvalidIndex; };
				CParticleNode	*node = HBO::Cast<CParticleNode>(object);
				if (node == nullptr)
				{
					// Graphs, timelines and the two resource descriptors own objects without being
					// nodes. The descriptors go through their link fields generically, while the
					// other two name the array to follow.
					if (CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(object))
					{
						for (const auto &link : graph->m_Nodes)
						{
							if (!add(link.Get()))
								return false;
						}
					}
					else if (CParticleTimeline *timeline = HBO::Cast<CParticleTimeline>(object))
					{
						for (const auto &link : timeline->m_Tracks)
						{
							if (!add(link.Get()))
								return false;
						}
					}
					else if (HBO::Cast<CResourceDescriptor_Curve>(object) != nullptr || HBO::Cast<CResourceDescriptor_EventStream>(object) != nullptr)
						return ForEachLink(*object, add);
					// Any other class is a leaf: it is collected itself but brings nothing along.
					return true;
				}
				// Input pins come first, then output pins, then class-specific data, then the sub
				// graph. This order fixes the index each object gets in the collected set.
				for (u32 i = 0; i < node->InputPinCount(); ++i)
				{
					if (!add(node->InputPin(i)))
						return false;
				}
				for (u32 i = 0; i < node->OutputPinCount(); ++i)
				{
					if (!add(node->OutputPin(i)))
						return false;
				}
				if (CParticleNodeSpatialLayer *spatial = HBO::Cast<CParticleNodeSpatialLayer>(object))
				{
					for (const auto &link : spatial->m_Storage)
					{
						if (!add(link.Get()))
							return false;
					}
				}
				else if (CParticleNodeSamplerData *sampler = HBO::Cast<CParticleNodeSamplerData>(object))
				{
					if (!add(sampler->m_ResourceDesc.Get()))
						return false;
				}
				// A template's graph is cloned on its own (it is found by name, never
				// linked), and a graph of another file (a material's adapter) is
				// not the node's to copy.
				if (HBO::Cast<CParticleNodeTemplate>(object) != nullptr)
					return true;
				CParticleNodeGraph	*sub = node->SubGraph();
				// Comparing the files keeps the walk inside the node's own file; without it,
				// collecting one node could pull in a whole foreign graph.
				return sub == nullptr || sub->File() != node->File() || add(sub);
			}

			// Unloads a file this code loaded, at the end of the scope.
			struct SUnloadIFN
			{
				// Null when the file was loaded beforehand, which makes the destructor do nothing
				// and leaves the file to whoever loaded it.
				PBaseObjectFile	m_File;
				SUnloadIFN(CBaseObjectFile *file, bool alreadyLoaded) : m_File(alreadyLoaded ? nullptr : file) {}
				~SUnloadIFN() { if (m_File != nullptr) m_File->Unload(); }
			};

			// A node and its pins.
			bool	CollectNodeWithPins(CParticleNode *node, TArray<CBaseObject*> &out)
			{
				// Shallower than the walk in Children(): sampler data and sub graphs are not
				// followed. The node always goes in before its pins, and the material code relies
				// on this when it takes the first clone as the toggle.
				if (node == nullptr)
					return true;
				if (out.PushBack(node) == kInvalidIndex)
					return false;
				for (u32 i = 0; i < node->InputPinCount(); ++i)
				{
					if (node->InputPin(i) != nullptr && out.PushBack(node->InputPin(i)) == kInvalidIndex)
						return false;
				}
				for (u32 i = 0; i < node->OutputPinCount(); ++i)
				{
					if (node->OutputPin(i) != nullptr && out.PushBack(node->OutputPin(i)) == kInvalidIndex)
						return false;
				}
				return true;
			}

			// Marks the nodes dirty before the graph, then computes the hash at once, so later
			// template comparisons see the graph's current content.
			void	RehashGraph(CParticleNodeGraph &graph)
			{
				for (u32 i = 0; i < graph.NodeCount(); ++i)
				{
					if (CParticleNode *node = graph.Node(i))
						node->MarkHashDirty();
				}
				graph.MarkHashDirty();
				graph.ComputeHash();
			}

			//--------------------------------------------------------------------
			// Template cloning

			class CTemplateCloner : public CNonCopyable
			{
			public:
				// Only references are kept, so the effect, the map and the stream must outlive the
				// cloner.
				CTemplateCloner(CParticleEffect &effect, CTemplateCloneMap &clones, CMessageStream &messages)
				:	m_Effect(effect), m_Clones(clones), m_Messages(messages) {}

				// The clone standing for the node's external graph, with every
				// template nested in it cloned too (breadth first).
				PParticleNodeGraph	Clone(CParticleNodeTemplate &node)
				{
					// The requested graph is depth 0 and the template nodes inside it are queued
					// at depth 1, theirs at depth 2, and so on. The count is read again on each
					// pass because _CloneGraph() can extend the queue.
					const PParticleNodeGraph	result = _CloneGraph(node, 0);
					for (u32 next = 0; next < m_Pending.Count(); ++next)
					{
						// Copied out: cloning appends to the list.
						const u32					depth = m_Pending[next].m_Depth;
						const PParticleNode			source = m_Pending[next].m_Source;
						const PParticleNode			clone = m_Pending[next].m_Clone;
						CParticleNodeTemplate		*nested = HBO::Cast<CParticleNodeTemplate>(source.Get());
						CParticleNodeTemplate		*target = HBO::Cast<CParticleNodeTemplate>(clone.Get());
						const PParticleNodeGraph	graph = nested != nullptr ? _CloneGraph(*nested, depth) : PParticleNodeGraph();
						// A clone at the limit keeps its external path. Recording it makes
						// MakeStandaloneSource() pass over it; otherwise that loop would find the
						// node in the file and start again from depth 0, defeating the limit.
						if (depth >= kMaxTemplateNesting && target != nullptr)
							m_Clones.m_TooDeep.PushBack(target);
						if (graph != nullptr && target != nullptr)
						{
							// An empty path with a name is how a node refers to a template of its
							// own file.
							Set(*target, "SubGraphFilePath", CString());
							Set(*target, "SubGraphName", graph->m_CustomName);
						}
					}
					// The template nodes of the clones changed after their graphs were hashed.
					for (u32 i = m_Made.Count(); i-- > 0; )
						RehashGraph(*m_Made[i]);
					m_Pending.Clear();
					m_Made.Clear();
					return result;
				}

			private:
				struct SPending
				{
					// SubGraph() is asked of this node, not of the copy, because a template local
					// to the external file can only be resolved from there.
					PParticleNode	m_Source;		// the nested node of the external graph
					PParticleNode	m_Clone;		// its copy in the effect's file
					u32				m_Depth = 0;
				};

				CParticleNodeGraph	*_Template(u32 index) const { return HBO::Cast<CParticleNodeGraph>(m_Effect.m_Templates[index].Get()); }

				CParticleNodeGraph	*_TemplateNamed(const CStringUnicode &name) const
				{
					for (u32 i = 0; i < m_Effect.m_Templates.Count(); ++i)
					{
						CParticleNodeGraph	*graph = _Template(i);
						if (graph != nullptr && graph->m_CustomName == name)
							return graph;
					}
					return nullptr;
				}

				// Identifies a source by file path and name together, since two files may each
				// hold a template of the same name.
				const SClonedTemplate	*_Known(const CParticleNodeGraph &source) const
				{
					for (const SClonedTemplate &c : m_Clones.m_Clones)
					{
						if (c.m_SourceName == source.m_CustomName && c.m_SourcePath == source.FilePath())
							return &c;
					}
					return nullptr;
				}

				// The graph standing for `node`'s external graph: a known or equal
				// one, else a new clone.
				PParticleNodeGraph	_CloneGraph(CParticleNodeTemplate &node, u32 depth)
				{
					const CString	name = node.m_SubGraphName.ToUTF8();
					// Tested before the sub graph is requested, so nothing beyond the limit is
					// resolved. Depths 0 to kMaxTemplateNesting - 1 are accepted.
					if (depth >= kMaxTemplateNesting)
					{
						m_Messages.Error("external template nesting deeper than %u ('%s' of '%s')", kMaxTemplateNesting, name.Str(), node.m_SubGraphFilePath.Str());
						return nullptr;
					}
					CParticleNodeGraph	*source = node.SubGraph();
					if (source == nullptr)
					{
						m_Messages.Error("'%s': external template '%s' from '%s' does not have a valid nodegraph", node.FilePath().Str(), name.Str(), node.m_SubGraphFilePath.Str());
						return nullptr;
					}
					const SClonedTemplate	*known = _Known(*source);
					if (known != nullptr)
					{
						// The map can name a clone that is no longer among the templates, because
						// _Drop() leaves the map alone. In that case control falls through to
						// _NewClone(), which builds it again under the recorded name.
						CParticleNodeGraph	*made = _TemplateNamed(known->m_CloneName);
						if (made != nullptr)
							return made;
					}
					else
					{
						// A source not met before may still equal a template the effect already
						// has, perhaps under another name. The matching graph is returned as it is
						// and no map entry is made, so callers must take the name from the
						// returned graph.
						const u8	*hash = source->GetHash();
						for (u32 i = 0; i < m_Effect.m_Templates.Count(); ++i)
						{
							CParticleNodeGraph	*graph = _Template(i);
							if (graph != nullptr && memcmp(graph->GetHash(), hash, Nodegraph::kHashSize) == 0)
								return graph;
						}
					}
					return _NewClone(*source, known, depth);
				}

				// Tries the source's own name first, then numbered ones: with "Fire" and "Fire_1"
				// taken, the result is "Fire_2". Uniqueness matters because templates are found by
				// name.
				CStringUnicode	_FreeName(const CParticleNodeGraph &source) const
				{
					CStringUnicode	candidate = source.m_CustomName;
					const CString	base = source.m_CustomName.ToUTF8();
					for (u32 n = 1; _TemplateNamed(candidate) != nullptr; ++n)
						candidate = CStringUnicode::FromUTF8(CString::Format("%s_%u", base.Str(), n).Str());
					return candidate;
				}

				PParticleNodeGraph	_NewClone(CParticleNodeGraph &source, const SClonedTemplate *known, u32 depth)
				{
					CBaseObjectFile		*file = m_Effect.File();
					PParticleNodeGraph	graph = file != nullptr ? HBO::CContext::NewObject<CParticleNodeGraph>(file) : PParticleNodeGraph();
					if (graph == nullptr)
						return nullptr;
					const CStringUnicode	cloneName = known != nullptr ? known->m_CloneName : _FreeName(source);
					// `known` points into this same array, so appending is done only when it is
					// null. The entry is written before the nodes are cloned and survives a
					// failure, which lets a later attempt reuse the name.
					if (known == nullptr && !cloneName.Empty())
					{
						SClonedTemplate	entry;
						entry.m_SourcePath = source.FilePath();
						entry.m_SourceName = source.m_CustomName;
						entry.m_CloneName = cloneName;
						m_Clones.m_Clones.PushBack(entry);
					}
					if (cloneName.Empty() || !Set(*graph, "CustomName", cloneName))
						return _Drop(graph);
					Set(*graph, "Public", false);
					for (const char *field : { "SimulationInterface", "AutoInline", "ClassType", "GraphUsage", "GraphType", "Deprecated",
											   "DeprecationMessage", "EmitDeprecationWarning" })
						CopyField(*graph, source, field);
					// The field is replaced as a whole, so the present links are gathered first
					// and the new graph goes at the end. From here on a failure must also take the
					// graph out of this list, which _Drop() does.
					HBO::TFieldArray<HBO::PLinkValue>	templates;
					for (const auto &link : m_Effect.m_Templates)
						templates.PushBack(HBO::PLinkValue(link.Get()));
					if (templates.PushBack(HBO::PLinkValue(graph.Get())) == kInvalidIndex || !Set(m_Effect, "Templates", templates))
						return _Drop(graph);

					// The nodes with what they own; the first object a node's walk
					// adds is the node itself.
					CObjectSet				objects;
					TArray<u8>				roots;
					for (u32 i = 0; i < source.NodeCount(); ++i)
					{
						// If the first node brings itself and three pins, they take indices 0 to 3
						// and roots[0] is set; the next node then starts at 4. A null node, or one
						// already collected, leaves the count unchanged and marks nothing.
						const u32	before = objects.Count();
						if (!CollectGraphObjects(source.Node(i), objects) || !roots.Resize(objects.Count()))
							return _Drop(graph);
						if (objects.Count() != before)
							roots[before] = 1;
					}
					TArray<PBaseObject>	clones;
					// An equal count is required because everything below pairs clones[i] with
					// sources[i].
					if (!CloneObjectsIntoFile(objects.View(), file, clones, m_Messages) || clones.Count() != objects.Count())
						return _Drop(graph, clones.View());
					const TMemoryView<CBaseObject* const>	sources = objects.View();
					const u32				pendingBefore = m_Pending.Count();
					TArray<PParticleNode>	nodes;
					bool					ok = true;
					for (u32 i = 0; i < objects.Count() && ok; ++i)
					{
						CBaseObject	*clone = clones[i].Get();
						clone->SetMergeMark(false);
						// Checks that the pair has the same class. The cast of sources[i] to a
						// node further down rests on this.
						ok = clone->GetHandler() == sources[i]->GetHandler();
						CParticleNode	*node = ok ? HBO::Cast<CParticleNode>(clone) : nullptr;
						if (node == nullptr)
							continue;
						// Only direct nodes of the source graph are listed in the new graph. Nodes
						// from embedded sub graphs were cloned too, but belong to their own
						// graph's list.
						ok = roots[i] == 0 || nodes.PushBack(PParticleNode(node)) != kInvalidIndex;
						CParticleNodeTemplate	*nested = HBO::Cast<CParticleNodeTemplate>(node);
						if (!ok || nested == nullptr)
							continue;
						// The external template may refer back to the effect's own file. That
						// graph is already here, so the path is cleared and the name kept.
						if (nested->m_SubGraphFilePath == file->Path())
							Set(*nested, "SubGraphFilePath", CString());
						else
						{
							// This also takes nested nodes with an empty path: they mean a
							// template local to the external file, which the effect's file still
							// needs a copy of.
							SPending	pending;
							pending.m_Source = static_cast<CParticleNode*>(sources[i]);
							pending.m_Clone = node;
							pending.m_Depth = depth + 1;
							ok = m_Pending.PushBack(pending) != kInvalidIndex;
						}
					}
					// The queue entries added by this call hold clones that are about to be
					// removed, so the queue is cut back to its earlier length before dropping.
					if (!ok || !SetLinks(*graph, "Nodes", nodes.View()) || m_Made.PushBack(graph) == kInvalidIndex)
					{
						m_Pending.Resize(pendingBefore);
						return _Drop(graph, clones.View());
					}
					// Hashed now so that later sources in the same run can be compared with it;
					// Clone() hashes it again once its nested nodes have been redirected.
					RehashGraph(*graph);
					return graph;
				}

				// A clone that could not be completed leaves neither the effect's
				// templates nor the file any trace.
				PParticleNodeGraph	_Drop(const PParticleNodeGraph &graph, TMemoryView<const PBaseObject> clones = TMemoryView<const PBaseObject>())
				{
					// Failures that happen before the graph was listed skip this step. Otherwise
					// the list is rebuilt without the graph, with the other templates in their old
					// order.
					if (m_Effect.m_Templates.Contains(HBO::TClassLink<CParticleNodeGraph>(graph.Get())))
					{
						HBO::TFieldArray<HBO::PLinkValue>	templates;
						for (const auto &link : m_Effect.m_Templates)
						{
							if (link.Get() != graph.Get())
								templates.PushBack(HBO::PLinkValue(link.Get()));
						}
						Set(m_Effect, "Templates", templates);
					}
					// The view is empty when the failure came before any object was merged.
					for (const PBaseObject &clone : clones)
						clone->RemoveFromFile();
					CParticleNodeGraph::DeleteWithNodes(graph.Get());
					return nullptr;
				}

				CParticleEffect			&m_Effect;
				CTemplateCloneMap		&m_Clones;
				CMessageStream			&m_Messages;
				// Work queue of one Clone() call, read from the front while new entries are added
				// at the back; emptied before the call returns.
				TArray<SPending>		m_Pending;
				// Graphs completed during one Clone() call, in creation order, kept for the final
				// rehash.
				TArray<PParticleNodeGraph>	m_Made;
			};
		}

		//----------------------------------------------------------------------------

		bool	CObjectSet::Add(CBaseObject *object, bool &outFailed)
		{
			// False has two meanings, told apart by `outFailed`: the object was already present,
			// or memory ran out.
			outFailed = false;
			bool	inserted = false;
			// The stored value is the index the object is about to take in m_Objects.
			if (m_Known.Insert(static_cast<const CBaseObject*>(object), m_Objects.Count(), &inserted) == nullptr)
			{
				outFailed = true;
				return false;
			}
			if (!inserted)
				return false;
			if (m_Objects.PushBack(object) == kInvalidIndex)
			{
				// Takes the key back out so that the lookup and the list keep describing the same
				// objects.
				m_Known.Remove(static_cast<const CBaseObject*>(object));
				outFailed = true;
				return false;
			}
			return true;
		}

		// `unique` may already hold objects from earlier calls; these are not collected again and
		// their children are not visited. The same check ends the walk when links form a cycle. On
		// failure, what was added so far stays in the set.
		bool	CollectGraphObjects(CBaseObject *object, CObjectSet &unique)
		{
			// Depth first, in the order a recursive walk would visit: the
			// children of an object go on the stack last one first.
			TArray<CBaseObject*>	stack;
			TArray<CBaseObject*>	children;
			if (object != nullptr && stack.PushBack(object) == kInvalidIndex)
				return false;
			while (!stack.Empty())
			{
				CBaseObject	*o = stack.PopBackAndGet();
				bool		failed = false;
				if (!unique.Add(o, failed))
				{
					if (failed)
						return false;
					continue;
				}
				children.Clear();
				if (!Children(o, children))
					return false;
				// Pushed in reverse because the stack pops the last one first: children A, B, C
				// are pushed as C, B, A, and A is visited next.
				for (u32 i = children.Count(); i-- > 0; )
				{
					if (stack.PushBack(children[i]) == kInvalidIndex)
						return false;
				}
			}
			return true;
		}

		bool	CloneObjectsIntoFile(TMemoryView<CBaseObject* const> objects, CBaseObjectFile *file, TArray<PBaseObject> &clones, CMessageStream &messages)
		{
			// Results of an earlier call never remain, even on failure, so callers can reuse one
			// array.
			clones.Clear();
			if (file == nullptr)
				return false;
			// Nothing to clone is a success with no clones. It has to be handled here, because
			// empty text further down counts as a failure.
			if (objects.Empty())
				return true;
			TArray<PBaseObject>	selection;
			if (!selection.Reserve(objects.Count()))
				return false;
			for (CBaseObject *object : objects)
				selection.PushBack(PBaseObject(object));
			const CString	text = HBO::ObjectsToText(selection.View(), &messages, true);
			if (text.Empty())
				return false;
			// Merging all objects as one text lets the links among them be rebuilt between the
			// clones.
			return HBO::MergeTextIntoFile(text, file, clones, messages);
		}

		PParticleNodeGraph	CloneExternalTemplate(CParticleEffect &effect, CParticleNodeTemplate &node, CTemplateCloneMap &clones, CMessageStream &messages)
		{
			// The cloner lives for one call; knowledge of earlier clones is carried by `clones`,
			// so callers should pass the same map for the whole effect.
			CTemplateCloner	cloner(effect, clones, messages);
			return cloner.Clone(node);
		}

		PRendererMaterialCache	BuildRendererMaterialCache(CBaseObjectFile &file, CParticleNodeRendererBase &renderer, const CEffectMaterialsCache &cache, CMessageStream &messages)
		{
			HBO::CContext	*context = file.Context();
			PRendererMaterialCache	result = HBO::CContext::NewObject<CRendererMaterialCache>(&file);
			if (result == nullptr || context == nullptr || !Set(*result, "MaterialPath", renderer.m_Material))
				return nullptr;
			// Records whether the material was in use before, so that the guard below unloads only
			// what this call loaded.
			bool	materialWasLoaded = false;
			const PParticleRendererMaterial	material = CParticleRendererMaterial::Load(renderer.m_Material, context, &materialWasLoaded);
			if (material == nullptr)
				return nullptr;
			const SUnloadIFN	unloadMaterial(material->File(), materialWasLoaded);

			const PParticleRendererMaterial	copy = HBO::CContext::NewObject<CParticleRendererMaterial>(&file);
			if (copy == nullptr)
				return nullptr;
			TArray<PParticleRendererFeatureDesc>	descriptions;
			TArray<PRendererFeatureCache>			features;
			for (u32 d = 0; d < material->FeatureDescCount(); ++d)
			{
				const CParticleRendererFeatureDesc	*source = material->FeatureDesc(d);
				if (source == nullptr)
					continue;
				const PParticleRendererFeatureDesc	desc = HBO::CContext::NewObject<CParticleRendererFeatureDesc>(&file);
				if (desc == nullptr || descriptions.PushBack(desc) == kInvalidIndex)
					return nullptr;
				// The description is copied before the cache check, so the material copy lists
				// every feature even when its data is already cached for another material.
				for (const char *field : { "RendererInterfacePath", "RendererFeatureName", "Mandatory", "EnabledByDefault" })
					CopyField(*desc, *source, field);
				if (cache.HasFeature(source->m_RendererFeatureName.View(), source->m_RendererInterfacePath.View()))
					continue;
				bool	interfaceWasLoaded = false;
				CEngineRendererInterface	*rendererInterface = LoadEngineRendererInterface(source->m_RendererInterfacePath, context, &interfaceWasLoaded);
				// An interface that cannot be loaded costs only its cached data: the description
				// stays. A loaded interface without the named feature makes the whole entry fail.
				if (rendererInterface == nullptr)
					continue;
				// Unloading happens at the end of each pass, so `feature` must not be used after
				// it; whatever is needed is copied into the effect's file first.
				const SUnloadIFN	unloadInterface(rendererInterface->File(), interfaceWasLoaded);
				const CParticleRendererFeature	*feature = rendererInterface->FindFeature(source->m_RendererFeatureName.View());
				if (feature == nullptr)
					return nullptr;
				const PRendererFeatureCache		featureCache = HBO::CContext::NewObject<CRendererFeatureCache>(&file);
				const PParticleRendererFeature	featureCopy = HBO::CContext::NewObject<CParticleRendererFeature>(&file);
				if (featureCache == nullptr || featureCopy == nullptr ||
					!Set(*featureCache, "RendererInterfacePath", source->m_RendererInterfacePath) ||
					!Set(*featureCache, "FeatureName", feature->m_FeatureName) || !Set(*featureCopy, "FeatureName", feature->m_FeatureName))
					return nullptr;
				TArray<CBaseObject*>	objects;
				TArray<PBaseObject>		clones;
				if (feature->Toggle() != nullptr)
				{
					if (!CollectNodeWithPins(feature->Toggle(), objects) || !CloneObjectsIntoFile(objects.View(), &file, clones, messages))
						return nullptr;
					// The toggle node was collected ahead of its pins, so it is the first clone.
					CParticleNodeTemplateExport	*toggle = !clones.Empty() ? HBO::Cast<CParticleNodeTemplateExport>(clones[0].Get()) : nullptr;
					Set(*featureCopy, "Feature", HBO::PLinkValue(toggle));
				}
				objects.Clear();
				for (u32 p = 0; p < feature->PropertyCount(); ++p)
				{
					if (!CollectNodeWithPins(feature->Property(p), objects))
						return nullptr;
				}
				if (!CloneObjectsIntoFile(objects.View(), &file, clones, messages))
					return nullptr;
				HBO::TFieldArray<HBO::PLinkValue>	properties;
				for (const PBaseObject &clone : clones)
				{
					clone->SetMergeMark(false);
					// Pins were cloned along with their nodes and are filtered out here, leaving
					// only the exported properties in the list.
					if (HBO::Cast<CParticleNodeTemplateExport>(clone.Get()) != nullptr && properties.PushBack(HBO::PLinkValue(clone.Get())) == kInvalidIndex)
						return nullptr;
				}
				Set(*featureCopy, "Properties", properties);
				if (features.PushBack(featureCache) == kInvalidIndex)
					return nullptr;
				Set(*featureCache, "RendererFeature", HBO::PLinkValue(featureCopy.Get()));
			}
			// The links are set last, once all features are done, so a failure on the way never
			// returns a partly filled entry.
			if (!SetLinks(*copy, "RendererFeatures", descriptions.View()) || !Set(*result, "Material", HBO::PLinkValue(copy.Get())) ||
				!SetLinks(*result, "RendererFeaturesCache", features.View()))
				return nullptr;
			return result;
		}

		bool	MakeStandaloneSource(CBaseObjectFile &file, CMessageStream &messages)
		{
			const PBaseObjectFile	hold(&file);
			const PParticleEffect	effect = CParticleEffect::LoadFromBaseObjectFile(hold, ParticleOven::SourceEffectLoadCtl(), CStringView());
			if (effect == nullptr)
			{
				messages.Error("could not load CParticleEffect in '%s' file", file.Path().Str());
				return false;
			}
			CTemplateCloneMap	clones;
			// Indexed and counted again on each pass, because cloning changes the file's object
			// list while the loop runs. Nodes already redirected have an empty path and are
			// skipped.
			for (u32 i = 0; i < file.ObjectCount(); ++i)
			{
				const PBaseObject		object = file.Objects()[i];
				CParticleNodeTemplate	*node = HBO::Cast<CParticleNodeTemplate>(object.Get());
				if (node == nullptr || node->m_SubGraphFilePath.Empty() || clones.m_TooDeep.Contains(node))
					continue;
				// A failed template is only a warning: the node keeps its external reference and
				// the loop goes on. A failed material below ends the whole operation.
				const PParticleNodeGraph	graph = CloneExternalTemplate(*effect, *node, clones, messages);
				if (graph == nullptr)
				{
					messages.Warning("failed recursively cloning template source ('%s' of '%s')", node->m_SubGraphName.ToUTF8().Str(), node->m_SubGraphFilePath.Str());
					continue;
				}
				Set(*node, "SubGraphFilePath", CString());
				Set(*node, "SubGraphName", graph->m_CustomName);
			}

			const PEffectMaterialsCache	cache = HBO::CContext::NewObject<CEffectMaterialsCache>(&file);
			if (cache == nullptr)
			{
				messages.Error("could not create materials cache object");
				return false;
			}
			for (u32 i = 0; i < file.ObjectCount(); ++i)
			{
				const PBaseObject			object = file.Objects()[i];
				CParticleNodeRendererBase	*renderer = HBO::Cast<CParticleNodeRendererBase>(object.Get());
				// One entry serves all renderers that use the same material path.
				if (renderer == nullptr || cache->HasMaterial(renderer->m_Material.View()))
					continue;
				const PRendererMaterialCache	entry = BuildRendererMaterialCache(file, *renderer, *cache, messages);
				if (entry == nullptr)
				{
					messages.Error("could not create renderer material cache");
					return false;
				}
				HBO::TFieldArray<HBO::PLinkValue>	list;
				for (const auto &link : cache->m_Materials)
					list.PushBack(HBO::PLinkValue(link.Get()));
				if (list.PushBack(HBO::PLinkValue(entry.Get())) == kInvalidIndex)
				{
					messages.Error("could not add renderer material cache");
					return false;
				}
				// Written back after each entry, because the material and feature checks for the
				// next renderer are asked of this same cache.
				Set(*cache, "Materials", list);
			}
			return true;
		}
	}
}
