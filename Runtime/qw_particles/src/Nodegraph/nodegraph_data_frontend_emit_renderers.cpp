// Renderer nodes: no simulation code of their own. A renderer checks that the
// project allows its class, has the node library add its description to the
// layer's output, compiles its material's rendering adapter graph in a child
// scope, then binds every input pin (and every adapter output left over) to
// the description: per-particle inputs become stores into fields of the
// layer, properties are settings written into the description. A void
// statement marks the renderer's place in the syntax tree.
#include "nodegraph_data_frontend_renderers.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_effect.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_template_export.h"
#include "ps_renderer_material.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_scope.h"
#include "cp_symbol_registry.h"
#include "kr_assert.h"
#include "kr_file.h"
#include "hbo_context.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Compiles a renderer node into a description in the layer's output plus statements in
			// the current scope. EmitRendererNode picks the list for the node's class and calls
			// CompileRendererNode, which first collects the pins of switched-off features, then
			// adds the description, then lets _CompileRenderer fill it. There the adapter graph
			// runs before the pins, because a pin prefers an adapter output of its name over its
			// own value, and the outputs left over are bound last. The context carries the shared
			// state: output, scope, symbol registry and messages. Problems are mostly reported as
			// messages while the work goes on; a false return is kept for failures that stop it.
			enum EPropertyType : u32 { Property_Texture = 12, Property_Atlas = 13, Property_Mesh = 14, Property_Resource = 15 };
			constexpr u32	kShapeMesh = 6;
			constexpr float	kDegreesToRadians = 0.017453294f;
			constexpr s32	kMaxAdapterDepth = 64;

			// Used for messages only. Class 7, which MaterialClass returns when it finds no
			// geometry feature, prints as "Unknown". The order of the names must match the class
			// numbers used by MaterialClass, ForEachClassArray and AddDescription.
			const char	*ClassName(u32 rendererClass)
			{
				static const char *const	kNames[7] = { "Billboard", "Ribbon", "Mesh", "Triangle", "Decal", "Light", "Sound" };
				return rendererClass < 7 ? kNames[rendererClass] : "Unknown";
			}

			// Relies on the vector types following their scalar type in the enumeration: a type
			// two places after the float scalar has 2 + 1 = 3 components. Orientation is tested
			// first because it does not follow that rule, and the remaining types count as one.
			u32		ComponentCount(EDataType type)
			{
				const SDataTypeInfo	&info = DataTypeInfo(type);
				if (type == DataType_Orientation)
					return 4;
				if (info.m_ScalarType == DataType_Bool || info.m_ScalarType == DataType_Int || info.m_ScalarType == DataType_Float)
					return u32(type - info.m_ScalarType) + 1;
				return 1;
			}

			// Gives 0 when the type has no script type or there is no syntax-tree context to ask.
			u32		CompilerTypeId(const SASTGenerationContext &ctx, EDataType type)
			{
				const s32	script = DataTypeInfo(type).m_ScriptType;
				return script >= 0 && ctx.m_ASTContext != nullptr ? ctx.m_ASTContext->ScriptTypeOf(script) : 0u;
			}

			// The renderer's own location: no pin, the renderer node as path.
			void	RendererLocation(SCompilerLocation &out, const CParticleNode *node)
			{
				out = SCompilerLocation();
				out.m_Position = 0xFFFFFFFFu;
				out.m_LineWord = 0xFFFFFFFFu;
				// The pointer is cast to CBaseObject before it becomes a number, since a base part
				// may have another address than the whole object. _CompileRenderer compares
				// origins against a number made with the same cast.
				out.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(node))));
			}

			void	Message(SASTGenerationContext &ctx, u32 code, s32 severity, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(5, 6);
			void	Message(SASTGenerationContext &ctx, u32 code, s32 severity, const SCompilerLocation &location, const char *format, ...)
			{
				// Without a message sink the text is dropped, so callers need not test for one.
				if (ctx.m_Messages == nullptr)
					return;
				va_list	args;
				va_start(args, format);
				ctx.m_Messages->MessageAtV(code, severity, location, format, args);
				va_end(args);
			}

			// `"name" ` for a named renderer, empty otherwise.
			CString	NamePrefix(const CParticleNode *node)
			{
				// The trailing space belongs to the result: "renderer %shas" reads well both with
				// a name and with the empty string of an unnamed renderer.
				if (node->m_CustomName.Empty())
					return CString();
				return CString::Format("\"%s\" ", node->m_CustomName.EnglishOrFirst().m_Text.ToUTF8().Str());
			}

			CString	NameSuffix(const CParticleNode *node)
			{
				// The mirror case of NamePrefix: the space leads, so the text can be put at the
				// end of a sentence or vanish from it.
				if (node->m_CustomName.Empty())
					return CString();
				return CString::Format(" renderer \"%s\"", node->m_CustomName.EnglishOrFirst().m_Text.ToUTF8().Str());
			}

			// The class a material's geometry feature names; 7 for none.
			u32		MaterialClass(const CParticleRendererMaterial &material)
			{
				// The position in this table is the class number, so it has to keep the order of
				// ClassName. The first feature in the material that names a geometry decides.
				static const char *const	kGeometry[7] = { "GeometryBillboard", "GeometryRibbon", "GeometryMesh", "GeometryTriangle", "GeometryDecal", "GeometryLight", "GeometrySound" };
				for (u32 f = 0; f < material.FeatureDescCount(); ++f)
				{
					const CParticleRendererFeatureDesc	*desc = material.FeatureDesc(f);
					for (u32 c = 0; desc != nullptr && c < 7; ++c)
					{
						if (desc->m_RendererFeatureName.View() == CStringView(kGeometry[c]))
							return c;
					}
				}
				return 7;
			}

			// Compares the export objects themselves, not their names, so an export of another
			// graph with the same name does not count.
			bool	IsInputExportOf(const CParticleNodeGraph *graph, const CParticleNodeTemplateExport *exportNode)
			{
				if (graph == nullptr || exportNode == nullptr)
					return false;
				for (const CParticleNodeTemplateExport *e : graph->ExportedInputs())
				{
					if (e == exportNode)
						return true;
				}
				return false;
			}

			// The result points into the description's property array and must not be kept across
			// anything that lets that array grow.
			SRendererProperty	*FindProperty(CRendererBase &desc, const char *name)
			{
				const u32	id = CStringId(name).Id();
				for (SRendererProperty &p : desc.m_Properties)
				{
					if (p.m_Name.Id() == id)
						return &p;
				}
				return nullptr;
			}

			// Covers float, integer and boolean constants. The none-constant that stands for zero
			// is not among them, so callers have to deal with it on their own.
			bool	IsConstant(const CCompilerASTNode *node)
			{
				return node != nullptr && (node->SubClass() == CCompilerASTNodeConstant<float>::ASTNodeGUID() ||
										   node->SubClass() == CCompilerASTNodeConstant<s32>::ASTNodeGUID() ||
										   node->SubClass() == CCompilerASTNodeConstant<bool>::ASTNodeGUID());
			}

			// Adapter outputs that no pin took are bound without a pin; then there is no stored
			// value and the property keeps what it has.
			void	CopyStoredValue(SRendererProperty &property, const CParticleNodePinIn *pin)
			{
				if (pin == nullptr)
					return;
				// The property's own rule: the path of sampler data, the first byte
				// of a bool (the rest stays zero), four words otherwise.
				property.SetValue(ReadExportValue(pin));
			}

			// Stays silent when the adapter graph takes the pin as one of its inputs: the
			// description has no place for it, but the graph reads it, so it is not ignored.
			void	Warn1323(SASTGenerationContext &ctx, const CParticleNodeGraph *graph, bool warn, const CParticleNodeTemplateExport *exportNode, const char *name, const SCompilerLocation &location)
			{
				if (warn && !IsInputExportOf(graph, exportNode))
					Message(ctx, 1323, 1, location, "the pin \"%s\" is plugged but is not present in the material: it will be ignored", name);
			}
		}

		// Sends a numeric value one of two ways: a property export is written into the description
		// now, anything else becomes a store that runs per particle. True also covers a pin that
		// was reported and skipped, so the caller goes on with the next one; false ends the whole
		// renderer.
		bool	BindRendererInput(SASTGenerationContext &ctx, CRendererBase &desc, const CParticleNodeGraph *graph, bool warn, const CParticleNodeTemplateExport *exportNode,
								  EDataType type, const char *name, const SCompilerLocation &location, CCompilerASTNode *value, const CParticleNodePinIn *pin)
		{
			if (exportNode != nullptr && exportNode->IsPropertyExport())
			{
				SRendererProperty	*property = FindProperty(desc, name);
				if (property == nullptr)
					return true;
				// The value wired in comes first; the one stored on the pin is used only when
				// there is none.
				if (value == nullptr)
					CopyStoredValue(*property, pin);
				else if (IsConstant(value))
					ReadConstantValue(value, property->m_Value, ctx.m_Environment);
				else if (value->SubClass() == CCompilerASTNodeConstantNone::ASTNodeGUID())
				{
					// Every all-zero value is a none-constant: zero, not "computed".
					for (u32 &word : property->m_Value)
						word = 0;
				}
				return true;
			}
			// The caller found no value, so the pin's own is resolved in this scope. An adapter
			// output without a pin already arrives with one.
			if (value == nullptr && pin != nullptr)
				value = ctx.ResolvePinValue(pin, 0);
			if (value == nullptr)
			{
				// Answering true after the message lets the remaining pins still be bound.
				Message(ctx, 325, 2, location, "failed building renderer pin \"%s\" (internal error: either out of memory, or invalid pin type for renderers)", name);
				return true;
			}
			const SEmitBuilder	b(ctx, location);
			if (exportNode != nullptr && exportNode->m_Semantic == CParticleNodeTemplateExport::Semantic_Angle)
			{
				// Angles are entered in degrees and stored in radians. The factor is repeated for
				// all components, so a vector of angles is scaled component by component: 90
				// becomes about 1.5708.
				CCompilerASTNode	*scaled = b.Op(EmitOp_Mul, value, CCompilerASTNodeConstant<float>::CreateSplat(ctx.m_ASTContext, location, ComponentCount(type), kDegreesToRadians));
				if (scaled == nullptr)
				{
					Message(ctx, 325, 2, location, "failed building renderer pin \"%s\" (internal error: either out of memory, or invalid pin type for renderers)", name);
					return true;
				}
				value = scaled;
			}
			else if (exportNode != nullptr && exportNode->m_Semantic == CParticleNodeTemplateExport::Semantic_Visibility &&
					 (ctx.m_BuildOptions == nullptr || ctx.m_BuildOptions->m_FxVisibility))
			{
				// Hidden renderers: the value is also false while rendering is off.
				PCompilerSymbolRegistry	effect = ctx.m_Environment != nullptr && ctx.m_Environment->m_RootRegistry != nullptr
												 ? ctx.m_Environment->m_RootRegistry->FindNamespace(CStringId("effect")) : PCompilerSymbolRegistry();
				// Without the effect namespace the check for enabled rendering cannot be built,
				// and the renderer fails instead of ignoring the switch.
				if (effect == nullptr)
					return false;
				SCompilerLocation	at = location;
				at.m_Trailing[LocationWord_Stage] = 2;
				at.m_Trailing[LocationWord_Frequency] = 0;
				const SEmitBuilder	e(ctx, at);
				CCompilerASTNode	*context = e.Symbol("ParticleContextI");
				// Builds the call isRenderingEnabled(ParticleContextI), looked up in the effect
				// namespace so that a symbol of the same name elsewhere is not taken.
				CCompilerASTNodeSymbolName	*enabled = CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, at, CStringView("isRenderingEnabled"), false, effect.Get());
				CCompilerASTNode *const	args[1] = { context };
				if (context == nullptr || enabled == nullptr || !enabled->SetArguments(TMemoryView<CCompilerASTNode* const>(args, 1)))
					return false;
				// The comparison with zero turns the value into a truth value first, so that And
				// joins two answers and not the raw bits of a number such as 2.
				value = e.Op(EmitOp_And, e.Op(EmitOp_Ne, value, CCompilerASTNodeConstant<s32>::CreateSplat(ctx.m_ASTContext, at, 1, 0)), enabled);
				if (value == nullptr)
					return false;
			}
			// The description knows the pin by its plain name, while the layer's field gets the
			// name joined with the node prefix. BindPin links the two.
			const CString	field = JoinNames(name, ctx.m_NodePrefix.Str());
			const CStringId	fieldId(field.View());
			const u32		meta = exportNode != nullptr ? CoordinateMetaWord(exportNode) : 0u;
			const u32		typeId = CompilerTypeId(ctx, type);
			// Asked before the symbol is added, so a pin that the description does not have leaves
			// no field behind in the layer.
			if (desc.BindPin(CStringId(name).Id(), fieldId.Id(), typeId) == kInvalidIndex)
			{
				Warn1323(ctx, graph, warn, exportNode, name, location);
				return true;
			}
			if (ctx.m_Registry == nullptr)
				return false;
			SCompilerSymbol	symbol;
			symbol.m_Name = fieldId;
			symbol.m_Type = typeId;
			// Four bytes per component: 12 for three floats, 16 for an orientation.
			symbol.m_Size = 4 * ComponentCount(type);
			symbol.m_Kind = 4;
			// The external takes its rate from the frequency: without it the
			// field would be one value for all particles and a store would
			// write the first particle only.
			symbol.m_Frequency = u8(Compiler::Frequency_PerParticle);
			symbol.m_LocationWord = meta;
			const u32	slot = ctx.m_Registry->AddSymbol(symbol);
			if (slot == kInvalidIndex)
				return false;
			// The field's view carries the declared type: typing reads it from
			// the view's type node.
			CCompilerASTNode	*view = CCompilerASTNodeDataViewExternal::CreateFromSymbol(ctx.m_ASTContext, location, ctx.m_Registry->GetSymbol(slot), CStringId());
			// The assignment has to enter the scope as a statement; the expression alone would not
			// be run, and the field would stay unwritten.
			CCompilerASTNode	*store = b.Op(EmitOp_Assign, view, value);
			return store != nullptr && ctx.m_Scope != nullptr && ctx.m_Scope->AddStatement(store);
		}

		// Settles one setting of the description. A wired sampler supplies its asset path, an
		// unwired pin its stored value, and asset paths are checked at the end. Nothing is
		// returned: problems end in messages, and the renderer is still built.
		void	BindRendererProperty(SASTGenerationContext &ctx, CRendererBase &desc, const CParticleNodeGraph *graph, bool warn, const CParticleNodeTemplateExport *exportNode,
									 const char *name, const SCompilerLocation &location, CCompilerASTNode *value, const CParticleNodePinIn *pin)
		{
			SRendererProperty	*property = FindProperty(desc, name);
			if (property == nullptr)
			{
				Warn1323(ctx, graph, warn, exportNode, name, location);
				return;
			}
			const u32	type = property->m_Type;
			// A range test over the four path kinds, so these enumerators must stay contiguous.
			const bool	pathTyped = type >= Property_Texture && type <= Property_Resource;
			if (value != nullptr)
			{
				// A wired value helps only if it names a sampler known to the layer's output;
				// without an output there is nothing to search.
				const u32	entry = ctx.m_Outputs != nullptr ? ctx.FindOutputSamplerBySymbol(value, ctx.m_Scope) : kInvalidIndex;
				if (entry != kInvalidIndex)
				{
					const SFrontendSampler	&sampler = ctx.m_Outputs->m_Samplers[entry];
					const CResourceDescriptor	*object = sampler.m_Key.Get();
					if (object != nullptr)
					{
						switch (type)
						{
						case Property_Texture:
							if (const CResourceDescriptor_Image *image = HBO::Cast<CResourceDescriptor_Image>(object))
							{
								// The path is copied before the resource is tested, so the
								// description keeps it even when the texture did not load and the
								// warning is given.
								property->m_Path = image->m_TextureResource;
								if (!image->m_Resource)
									Message(ctx, 1324, 1, location, "the property \"%s\" has an invalid texture path", name);
							}
							else
							{
								Message(ctx, 1325, 1, location, "the property \"%s\" has an empty texture path", name);
								Message(ctx, 1329, 1, location, "wiring a sampler to pin \"%s\" is not yet supported: must be a property", name);
							}
							break;
						case Property_Atlas:
							if (const CResourceDescriptor_ImageAtlas *atlas = HBO::Cast<CResourceDescriptor_ImageAtlas>(object))
							{
								property->m_Path = atlas->m_AtlasDefinition;
								if (atlas->m_Atlas.Get() == nullptr)
									Message(ctx, 1324, 1, location, "the property \"%s\" has an invalid atlas path", name);
							}
							else
							{
								Message(ctx, 1325, 1, location, "the property \"%s\" has an empty atlas path", name);
								Message(ctx, 1329, 1, location, "wiring a sampler to pin \"%s\" is not yet supported: must be a property", name);
							}
							break;
						case Property_Mesh:
						{
							const CResourceDescriptor_Shape	*shape = HBO::Cast<CResourceDescriptor_Shape>(object);
							// The descriptor class also covers shapes that are no meshes, so the
							// cast alone is not enough: only a mesh shape has a path to hand over.
							if (shape != nullptr && shape->m_ShapeType == kShapeMesh)
							{
								property->m_Path = shape->m_MeshResource;
								if (!shape->MeshResourceLoaded())
									Message(ctx, 1326, 1, location, "the property \"%s\" has an invalid mesh path", name);
							}
							else
							{
								Message(ctx, 1327, 1, location, "the property \"%s\" has an empty mesh path", name);
								Message(ctx, 1329, 1, location, "wiring a sampler to pin \"%s\" is not yet supported: must be a property", name);
							}
							break;
						}
						case Property_Resource:
							Message(ctx, 1329, 1, location, "wiring a sampler to pin \"%s\" is not yet supported: must be a property", name);
							break;
						default:
							// A property that holds no asset path cannot take a sampler of any
							// sort, so its value is left alone.
							Message(ctx, 1328, 1, location, "incorrect data type wired in pin \"%s\"", name);
							Message(ctx, 1329, 1, location, "wiring a sampler to pin \"%s\" is not yet supported: must be a property", name);
							break;
						}
					}
					else if (pathTyped)
						property->m_Path = sampler.m_Path;
					else
						Message(ctx, 1330, 1, location, "incorrect data type wired in pin \"%s\"", name);
				}
			}
			else
				CopyStoredValue(*property, pin);
			// The path check needs a pin, for its context. Adapter outputs bound without one
			// therefore leave here, as do properties that are no paths.
			if (!pathTyped || pin == nullptr || pin->RuleState() == 4)
				return;
			// A path that is set is looked up in the file system, if the pin's context has one. An
			// empty path gives a warning, except for an atlas, which may be left empty.
			if (!property->m_Path.Empty())
			{
				HBO::CContext	*context = pin->Context();
				IFileSystem		*fs = context != nullptr ? context->FileSystem() : nullptr;
				if (fs != nullptr && !fs->Exists(property->m_Path, false))
					Message(ctx, 1332, 1, location, "the property \"%s\" has an invalid asset path", name);
			}
			else if (type != Property_Atlas)
				Message(ctx, 1331, 1, location, "the property \"%s\" has an empty asset path", name);
		}

		// Finds the pins whose feature is switched off through the parent graph, before the
		// description exists: AddDescription receives the list, and _CompileRenderer passes over
		// the same pins later.
		void	CollectDisabledFeaturePins(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, TArray<CParticleNodePinIn*> &out)
		{
			for (u32 i = 0; i < node.InputPinCount(); ++i)
			{
				CParticleNodePinIn	*pin = node.InputPin(i);
				const CParticleNodeTemplateExport	*e = pin != nullptr ? pin->BoundExport() : nullptr;
				if (e == nullptr || e->m_RendererFeatureName.Empty())
					continue;
				// A feature's toggle is the input pin that bears the feature's name. It is not
				// collected for its own feature, so it stays bound as a normal pin.
				const CParticleNodePinIn	*toggle = node.FindInputPin(e->m_RendererFeatureName.View());
				if (toggle == nullptr || toggle == pin)
					continue;
				if (DataTypeInfo(toggle->Type()).m_ScriptType < 0)
					return;
				const CParticleNodeTemplateExport	*toggleExport = toggle->BoundExport();
				// Only a toggle that is a property exported to the parent graph is looked at. One
				// set on the node itself leaves its pins out of this list.
				if (!(toggleExport != nullptr && toggleExport->IsPropertyExport() && toggle->ExportInParent()))
					continue;
				CCompilerASTNode	*value = ctx.FindExportedValue(toggle, false);
				// Ends the search instead of skipping the pin; what was collected so far stays in
				// the list.
				if (value == nullptr)
					return;
				// The words start at zero, so a none-constant, which IsConstant does not accept,
				// reads as off, just like a stored false.
				u32	words[4] = {};
				if (IsConstant(value))
					ReadConstantValue(value, words, ctx.m_Environment);
				if (words[0] != 0)
					continue;
				ctx.FindExportedValue(pin, true);
				if (out.PushBack(pin) == kInvalidIndex)
					return;
			}
		}

		namespace
		{
			// One result of the adapter graph, handed from RunAdapterGraph to the binding steps. A
			// null value marks it as taken by a pin, and the last loop of _CompileRenderer passes
			// over it. The export supplies name and type for outputs that no pin takes.
			struct SAdapterOutput
			{
				CString								m_Name;
				CCompilerASTNode					*m_Value = nullptr;
				const CParticleNodeTemplateExport	*m_Export = nullptr;
			};

			// Compares the pins by address, as the list was collected from the same node.
			bool	IsLeftOut(TMemoryView<CParticleNodePinIn* const> skipped, const CParticleNodePinIn *pin)
			{
				for (const CParticleNodePinIn *p : skipped)
					if (p == pin)
						return true;
				return false;
			}

			// Runs the adapter graph in a child scope; false: 323.
			bool	RunAdapterGraph(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, const CParticleNodeGraph *graph, u32 fenceId,
									TArray<SAdapterOutput> &outputs)
			{
				// The child belongs to this function. From here on failures go through ok and not
				// through an early return, so that the merge and the deletion at the end are
				// reached on all paths.
				SASTGenerationContext	*child = Mem::New<SASTGenerationContext>();
				if (child == nullptr)
					return false;
				bool	ok = child->InitChild(ctx, graph, &node, fenceId);
				for (u32 i = 0; ok && i < node.InputPinCount(); ++i)
				{
					const CParticleNodePinIn	*pin = node.InputPin(i);
					if (pin == nullptr)
						continue;
					SASTGenerationContext::SParentInput	input;
					input.m_Name = pin->SelfName();
					// The adapter sees the renderer's pins as named inputs. Their values are
					// resolved in the parent context; a pin without one is replaced by a constant
					// made from what is stored on it.
					input.m_Value = ctx.FindExportedValue(pin, true);
					if (input.m_Value == nullptr)
					{
						SCompilerLocation	location;
						MakePinRef(location, pin);
						input.m_Value = ctx.ConstantFromExportValue(location, ReadExportValue(pin));
					}
					child->m_ParentInputs.PushBack(input);		// an entry that cannot be stored is left out
				}
				const TMemoryView<CParticleNodeTemplateExport* const>	exports = graph->ExportedOutputs();
				for (const CParticleNodeTemplateExport *e : exports)
				{
					SASTGenerationContext::SRequestedOutput	requested;
					// A null export still gets a request, with an empty name, because the results
					// are matched to the exports by position further down.
					requested.m_Name = e != nullptr ? e->m_ExportedName : CString();
					ok = ok && child->m_RequestedOutputs.PushBack(requested) != kInvalidIndex;
				}
				// The counts must agree before the loop below may use one index for both arrays.
				ok = ok && RunChildScope(ctx, &node, graph, *child) && child->m_RequestedOutputs.Count() == exports.Count();
				for (u32 i = 0; ok && i < child->m_RequestedOutputs.Count(); ++i)
				{
					const SASTGenerationContext::SRequestedOutput	&r = child->m_RequestedOutputs[i];
					// An output without a value is left out, so the pin of that name falls back to
					// its own.
					if (r.m_Value == nullptr)
						continue;
					SAdapterOutput	out;
					out.m_Name = r.m_Name;
					out.m_Value = r.m_Value;
					out.m_Export = exports[i];
					ok = outputs.PushBack(out) != kInvalidIndex;
				}
				// The merge stands on the left of the && so that it runs even when the graph
				// failed; the other way round a failure would skip it.
				ok = ctx.MergeChild(*child) && ok;
				Mem::Delete(child);
				return ok;
			}

			// The value of a pin: the adapter's output of its export's name, used
			// once, else the pin's own value.
			CCompilerASTNode	*PinValue(SASTGenerationContext &ctx, TArray<SAdapterOutput> &outputs, const CParticleNodePinIn *pin)
			{
				const CParticleNodeTemplateExport	*e = pin->BoundExport();
				for (SAdapterOutput &out : outputs)
				{
					if (e == nullptr || out.m_Name.View() != e->m_ExportedName.View())
						continue;
					// A pin before this one already took the output, so this pin gets its own
					// value.
					if (out.m_Value == nullptr)
						break;
					CCompilerASTNode	*value = out.m_Value;
					// Cleared so that the loop over leftover outputs does not bind the same value
					// a second time.
					out.m_Value = nullptr;
					return value;
				}
				return ctx.FindExportedValue(pin, true);
			}

			// Dispatch on the type: untyped 326, data types as properties,
			// numeric types as inputs. False: a failed input binding.
			bool	BindValue(SASTGenerationContext &ctx, CRendererBase &desc, const CParticleNodeGraph *graph, bool fromPin, const CParticleNodeTemplateExport *e,
							  EDataType type, const char *name, const SCompilerLocation &location, CCompilerASTNode *value, const CParticleNodePinIn *pin)
			{
				// fromPin is passed on as the warn flag: a pin that the description does not know
				// may be reported as ignored, a leftover adapter output is dropped without a word.
				const SDataTypeInfo	&info = DataTypeInfo(type);
				if (info.m_ScriptType <= 0)
				{
					if ((info.m_Flags & DataTypeFlag_SamplerData) == 0)
						Message(ctx, 326, 2, location, "cannot resolve untyped nodegraph input \"%s\"", name);
					else
						BindRendererProperty(ctx, desc, graph, fromPin, e, name, location, value, pin);
					return true;
				}
				return BindRendererInput(ctx, desc, graph, fromPin, e, type, name, location, value, pin);
			}
		}

		namespace
		{
			// Where a description of the layer's output sits: its class array
			// and position, so that it can be found again after the arrays grew
			// (an adapter graph may hold renderers of its own).
			struct SDescriptionSlot
			{
				// Both fields stay invalid when the description is not found in the output; AtSlot
				// then returns its fallback.
				u32		m_Class = kInvalidIndex;
				u32		m_Index = kInvalidIndex;
			};

			// The arrays hold different types, so the callback has to be generic. The numbers are
			// the renderer classes and must agree with the switch in AddDescription.
			template<typename _Fn>
			void	ForEachClassArray(CFrontendRenderers &r, _Fn &&fn)
			{
				fn(0u, r.m_Billboards); fn(1u, r.m_Ribbons); fn(2u, r.m_Meshes); fn(3u, r.m_Triangles);
				fn(4u, r.m_Decals); fn(5u, r.m_Lights); fn(6u, r.m_Sounds);
			}

			SDescriptionSlot	FindSlot(CFrontendOutput *output, const CRendererBase *desc)
			{
				SDescriptionSlot	slot;
				if (output == nullptr)
					return slot;
				ForEachClassArray(output->m_Renderers, [&](u32 c, auto &list)
				{
					for (u32 i = 0; i < list.Count(); ++i)
					{
						// The element is cast to the base first, so that the addresses compared
						// are those of the same base part.
						if (static_cast<const CRendererBase*>(&list[i]) == desc)
						{
							slot.m_Class = c;
							slot.m_Index = i;
						}
					}
				});
				return slot;
			}

			CRendererBase	*AtSlot(CFrontendOutput *output, const SDescriptionSlot &slot, CRendererBase *fallback)
			{
				if (output == nullptr || slot.m_Class == kInvalidIndex)
					return fallback;
				CRendererBase	*found = nullptr;
				ForEachClassArray(output->m_Renderers, [&](u32 c, auto &list)
				{
					if (c == slot.m_Class && slot.m_Index < list.Count())
						found = &list[slot.m_Index];
				});
				// Null when the array has become too short for the slot, which the caller reports
				// as a failed adapter graph. This differs from an unknown slot, where the fallback
				// is returned.
				return found;
			}
		}

		// Checks the material, runs its adapter graph, compares the outputs with the material's
		// features and then binds pins and leftovers, in that order. It returns nothing: what goes
		// wrong is reported, and CompileRendererNode places its marker in any case.
		void	_CompileRenderer(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, CRendererBase &descIn, TMemoryView<CParticleNodePinIn* const> skipped, u32 fenceId)
		{
			// Taken before the adapter graph runs, while descIn still points at the right element.
			const SDescriptionSlot	slot = FindSlot(ctx.m_Outputs, &descIn);
			CRendererBase			*descPtr = &descIn;
			if (ctx.m_Scope == nullptr)
				return;
			SCompilerLocation	location;
			RendererLocation(location, &node);
			const CString	prefix = NamePrefix(&node);
			TArray<SAdapterOutput>	outputs;
			const CParticleRendererMaterial	*material = node.Material();
			const CParticleNodeGraph		*graph = nullptr;
			// A missing material is reported, but the pins are still bound below, with no graph
			// and no adapter outputs.
			if (node.m_Material.Empty())
				Message(ctx, 320, 2, location, "renderer %shas an empty material path", prefix.Str());
			else if (material == nullptr)
				Message(ctx, 322, 2, location, "renderer %shas an invalid material path", prefix.Str());
			else
			{
				const u32	rendererClass = u32(node.RendererClass());
				const u32	materialClass = MaterialClass(*material);
				// Class 7 for a material without a geometry feature also ends here and is named
				// "Unknown". The mismatch is reported, and compilation goes on.
				if (rendererClass != materialClass)
					Message(ctx, 321, 2, location, "renderer %shas an incompatible material: renderer is of type '%s', material is for renderers of type '%s'",
							prefix.Str(), ClassName(rendererClass), ClassName(materialClass));
				graph = material->NodeGraph();
				if (graph != nullptr && !graph->IsBuilt())
				{
					// Once the assertion is ignored it stays silent for the rest of the run, on
					// all threads. Relaxed order is enough, because the flag guards no other data.
					static std::atomic<bool>	s_Ignored(false);
					bool	ignored = s_Ignored.load(std::memory_order_relaxed);
					if (!ignored)
					{
						Assert::HandleSite(&ignored, "Runtime/qw_particles/src/Nodegraph/nodegraph_data_frontend_compile", "_CompileRenderer",
										   __LINE__, "material->NodeGraph()->Initialized()", "material->NodeGraph()->Initialized()", "");
						if (ignored)
							s_Ignored.store(true, std::memory_order_relaxed);
					}
					// A graph that is not built is treated like no graph, so the pins are bound
					// from their own values.
					graph = nullptr;
				}
				if (graph != nullptr && graph->m_SimulationInterface)
				{
					Message(ctx, 323, 2, location, "failed compiling rendering adapter graph%s", NameSuffix(&node).Str());
					return;
				}
				// Adapter graphs nest like templates, as deep: a material whose
				// adapter draws with the same material would never end.
				const bool	ran = graph == nullptr || (ctx.m_Depth < kMaxAdapterDepth && RunAdapterGraph(ctx, node, graph, fenceId, outputs));
				// The description may have moved while the adapter graph ran.
				descPtr = AtSlot(ctx.m_Outputs, slot, descPtr);
				if (!ran || descPtr == nullptr)
				{
					Message(ctx, 323, 2, location, "failed compiling rendering adapter graph%s", NameSuffix(&node).Str());
					return;
				}
			}
			// The reference is formed only now, after the lookup; taken earlier, it could refer to
			// memory that the array has given up.
			CRendererBase	&desc = *descPtr;

			// Adapter outputs against the material's features.
			for (const SAdapterOutput &out : outputs)
			{
				SCompilerLocation	at;
				if (out.m_Value != nullptr)
				{
					// The message keeps the place where the value was made and adds this renderer
					// to its origins, unless it is listed there already.
					at = out.m_Value->Location();
					bool	listed = false;
					for (u64 o : at.m_Origins)
						listed = listed || o == u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(&node)));
					if (!listed)
						at.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(&node))));
				}
				else
					at = location;
				bool	matched = false;
				for (u32 f = 0; material != nullptr && f < material->FeatureDescCount() && !matched; ++f)
				{
					const CParticleRendererFeatureDesc	*fd = material->FeatureDesc(f);
					const CParticleRendererFeature		*feature = fd != nullptr ? fd->ResolvedFeature() : nullptr;
					if (feature == nullptr)
						continue;
					const CParticleNodeTemplateExport	*toggle = feature->Toggle();
					if (toggle != nullptr && toggle->m_ExportedName.View() == out.m_Name.View())
					{
						// Counted as matched so that the same output does not get the warning
						// about an unknown property on top.
						Message(ctx, 324, 2, at, "cannot output enable flag for feature \"%s\": can only be an input of the adapter graph", out.m_Name.Str());
						matched = true;
						break;
					}
					for (u32 p = 0; p < feature->PropertyCount() && !matched; ++p)
					{
						const CParticleNodeTemplateExport	*e = feature->Property(p);
						matched = e != nullptr && e->m_ExportedName.View() == out.m_Name.View();
					}
				}
				if (!matched)
					Message(ctx, 1320, 1, at, "cannot output property \"%s\": not an existing render-feature expected by the renderer interface, will be ignored", out.m_Name.Str());
			}

			// The pins.
			for (u32 i = 0; i < node.InputPinCount(); ++i)
			{
				const CParticleNodePinIn	*pin = node.InputPin(i);
				if (pin == nullptr || IsLeftOut(skipped, pin))
					continue;
				SCompilerLocation	at;
				MakePinRef(at, pin);
				const char	*name = pin->SelfName().Str();
				// The local connection wins over the value from the parent graph; the user is told
				// because the exported input then has no effect.
				if (pin->ExportInParent() && pin->ConnectedCount() != 0)
					Message(ctx, 1321, 1, at, "'ExportInput' node: pin \"%s\" exported in parent graph will be overridden by local input", name);
				const EDataType	type = pin->Type();
				if (DataTypeInfo(type).m_ScriptType > 0 && (pin->RuleState() == 3 || pin->RuleState() == 4))
				{
					// Numeric pins in these two rule states are not bound. The user hears of it
					// only when something is plugged in, since an untouched pin loses nothing.
					if (pin->IsLinked())
						Message(ctx, 1322, 1, at, "the pin \"%s\" is plugged but is not used by the material: it will be ignored", name);
					continue;
				}
				// BindValue makes the same test, but here it comes before PinValue, so an untyped
				// pin does not use up an adapter output.
				if (DataTypeInfo(type).m_ScriptType <= 0 && (DataTypeInfo(type).m_Flags & DataTypeFlag_SamplerData) == 0)
				{
					Message(ctx, 326, 2, at, "cannot resolve untyped nodegraph input \"%s\"", name);
					continue;
				}
				// A failed binding gives up the whole renderer: neither the remaining pins nor the
				// leftover outputs are bound.
				if (!BindValue(ctx, desc, graph, true, pin->BoundExport(), type, name, at, PinValue(ctx, outputs, pin), pin))
					return;
			}

			// Adapter outputs no pin took.
			for (const SAdapterOutput &out : outputs)
			{
				if (out.m_Value == nullptr || out.m_Export == nullptr)
					continue;
				SCompilerLocation	at;
				at.m_Position = 0xFFFFFFFFu;
				at.m_LineWord = 0xFFFFFFFFu;
				// No pin stands behind this value, so the location names the export first and the
				// renderer second.
				at.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(out.m_Export))));
				at.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(&node))));
				// Without a pin there is no stored value to fall back on and no asset path check.
				// The type comes from the export.
				if (!BindValue(ctx, desc, graph, false, out.m_Export, out.m_Export->ExportedType(), out.m_Export->m_ExportedName.Str(), at, out.m_Value, nullptr))
					return;
			}

			if (node.m_LegacyDrawOrder != 0)
				Message(ctx, 1333, 1, location, "unused value of 'LegacyDrawOrder': instead, use the material property 'GlobalSortOverride' in the 'Transparent' material");
		}

		namespace
		{
			// The node library appends the description to the array of its class. The pointer
			// handed out leads into that array and holds only until it grows. For an unknown class
			// out is not written, so the caller has to start it at null.
			u32		AddDescription(const CParticleNodeRendererBase &node, CFrontendRenderers &r, u32 rendererClass, TMemoryView<CParticleNodePinIn* const> skipped, CRendererBase *&out)
			{
				u32	index = kInvalidIndex;
				switch (rendererClass)
				{
				case 0: index = node.AddRendererBillboard(r.m_Billboards, skipped); out = index != kInvalidIndex ? &r.m_Billboards[index] : nullptr; break;
				case 1: index = node.AddRendererRibbon(r.m_Ribbons, skipped); out = index != kInvalidIndex ? &r.m_Ribbons[index] : nullptr; break;
				case 2: index = node.AddRendererMesh(r.m_Meshes, skipped); out = index != kInvalidIndex ? &r.m_Meshes[index] : nullptr; break;
				case 3: index = node.AddRendererTriangle(r.m_Triangles, skipped); out = index != kInvalidIndex ? &r.m_Triangles[index] : nullptr; break;
				case 4: index = node.AddRendererDecal(r.m_Decals, skipped); out = index != kInvalidIndex ? &r.m_Decals[index] : nullptr; break;
				case 5: index = node.AddRendererLight(r.m_Lights, skipped); out = index != kInvalidIndex ? &r.m_Lights[index] : nullptr; break;
				case 6: index = node.AddRendererSound(r.m_Sounds, skipped); out = index != kInvalidIndex ? &r.m_Sounds[index] : nullptr; break;
				default: break;
				}
				return index;
			}
		}

		// Takes one renderer from the permission check to its marker statement. A renderer that
		// the project does not allow is skipped with true, so it does not fail the graph around
		// it; false means that the description or the marker could not be made.
		bool	CompileRendererNode(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, TArray<const CCompilerASTNode*> &statements, u32 fenceId)
		{
			const u32	rendererClass = u32(node.RendererClass());
			// Counted before the permission check, so renderers that are skipped below are
			// included.
			if (ctx.m_Stats != nullptr && rendererClass < kFrontendRendererKinds)
				++ctx.m_Stats->m_RendererNodes[rendererClass];
			SCompilerLocation	location;
			RendererLocation(location, &node);
			// The class is compared with 7 before it indexes the option flags. Without build
			// options the seven classes are all allowed.
			const bool	allowed = rendererClass < 7 && (ctx.m_BuildOptions == nullptr || ctx.m_BuildOptions->m_FxRenderers[rendererClass]);
			if (!allowed)
			{
				const CParticleEffect	*effect = ctx.m_Outputs != nullptr ? ctx.m_Outputs->m_Effect : nullptr;
				// Told only for renderers that sit in the effect's own file; those coming in from
				// another file are skipped silently.
				if (ctx.m_BuildArgs != nullptr && effect != nullptr && node.File() == effect->File())
					Message(ctx, 1334, 1, location, "%s renderers are not allowed in the current project settings", ClassName(rendererClass));
				return true;
			}
			if (ctx.m_Outputs == nullptr)
				return false;
			TArray<CParticleNodePinIn*>	skipped;
			// Has to run before AddDescription, which needs the list to leave out the features
			// that are off.
			CollectDisabledFeaturePins(ctx, node, skipped);
			CRendererBase	*desc = nullptr;
			if (AddDescription(node, ctx.m_Outputs->m_Renderers, rendererClass, skipped.View(), desc) == kInvalidIndex || desc == nullptr)
			{
				Message(ctx, 327, 2, location, "could not compile the renderer");
				return false;
			}
			_CompileRenderer(ctx, node, *desc, skipped.View(), fenceId);
			CCompilerASTNode	*marker = CCompilerASTNodeVoid::Create(ctx.m_ASTContext, location);
			// The marker goes into the scope and into the class's list, so its place among the
			// statements can be found later. Without a scope the node fails at this point.
			return marker != nullptr && ctx.m_Scope != nullptr && ctx.m_Scope->AddStatement(marker) && statements.PushBack(marker) != kInvalidIndex;
		}

		bool	EmitRendererNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeRendererBase	*node = HBO::Cast<CParticleNodeRendererBase>(emission.m_Node);
			if (node == nullptr)
				return false;
			const u32	rendererClass = u32(node->RendererClass());
			TArray<const CCompilerASTNode*>	scratch;
			// A class without a list in the context gets a scratch list, so CompileRendererNode
			// can append its marker all the same; that list is dropped on return.
			TArray<const CCompilerASTNode*>	&list = rendererClass < SASTGenerationContext::kRendererClassCount ? ctx.m_RendererLists[rendererClass] : scratch;
			return CompileRendererNode(ctx, *node, list, emission.m_FenceId);
		}
	}
}
