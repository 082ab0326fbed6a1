// Shape samplers: data type 15 "dataGeometry": the resource descriptor
// (CResourceDescriptor_Shape), the CPU sampler
// (CParticleSamplerCPU_Shape) and the sampler-data node
// (CParticleNodeSamplerData_Shape). See ps_samplers.h for what every kind shares.
//
// The shape descriptor keeps the CShapeDescriptor of its settings (box,
// sphere, ellipsoid, cylinder, capsule, cone, or a mesh shape / mesh
// collection over the sub-meshes of its mesh resource), placed at "Position"
// with the Euler angles of "Orientation" in degrees, in its default sampler
// descriptor (see CResourceDescriptor_Shape below).
//
// The script type "samplerShape" and, before it, the namespace "shape" of
// parametric-coordinate builders and the enumeration "shapeType". Hooks on a
// shape bound at build time (with the optimiser's static-resource bit): a
// degenerate shape (none, or a box, sphere, ellipsoid, cylinder, capsule or
// cone of zero size) folds positions to the shape's position, containment to
// false and its distance field to the distance to that point; the position
// range is the shape's bounds. Without a bound shape: the constant-false ray
// fold, the context drops, the fusion of a location draw into the random
// overload of the one call that reads it, and the merge of `intersect` and
// `intersectPCoords` of one ray.
#pragma once

#include "ps_samplers.h"
#include "ps_updaters_transforms_storage.h"

#include "ge_coordinate_frame.h"
#include "ge_mesh.h"
#include "ge_mesh_resource.h"
#include "ge_shapes.h"
#include "kr_callback_chain.h"
#include "kr_resources.h"
#include "kr_containers_array.h"
#include "kr_string.h"
#include "mt_vector.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	struct SCompilerFunctionDecl;
	struct SCompilerASTSymbolDomains;
	struct SValueRange;
	struct SCompilerIRConstant;
	struct SCompilerLocation;
	class CCompilerASTNode;
	class CCompilerIRRangesBuilder;
	class CMD5;

	namespace Compiler
	{
		namespace IR
		{
			class CRegID;
			struct SOp_Generic;
		}
	}

	// The runtime sampler descriptor of shape samplers. The abstract form is
	// what CPU shape samplers sample through; the default kind carries a shape
	// and pointers to the world transforms its creator keeps alive (the
	// previous one for motion), both null meaning identity.
	class CParticleSamplerDescriptor_Shape : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_Shape(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_Shape() override {}

		// Bytes used by the object itself.
		virtual u32		MemoryFootprint() const = 0;
		virtual bool	IsValid() const = 0;
	};

	class CParticleSamplerDescriptor_Shape_Default : public CParticleSamplerDescriptor_Shape
	{
	public:
		// The id every shape runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Shape); }

		// Takes a reference on the shape (null allowed); every pointer null.
		explicit CParticleSamplerDescriptor_Shape_Default(CShapeDescriptor *shape = nullptr) : CParticleSamplerDescriptor_Shape(ClassSamplerKindID()), m_Shape(shape) {}
		~CParticleSamplerDescriptor_Shape_Default() override {}

		// The object alone: neither the shape nor its meshes are counted.
		u32		MemoryFootprint() const override { return u32(sizeof(*this)); }
		bool	IsValid() const override { return true; }

		TRefPtr<CShapeDescriptor>	m_Shape;
		const CFloat4x4				*m_Transforms = nullptr;
		const CFloat4x4				*m_PrevTransforms = nullptr;
		// Never set by the resource descriptor.
		const CFloat3				*m_AngularVelocity = nullptr;
		const CFloat3				*m_LinearVelocity = nullptr;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_Shape_Default>	PParticleSamplerDescriptor_Shape_Default;

	//----------------------------------------------------------------------------
	// Shape
	//
	// Fields 0-19 ("Shape") and 20-23 ("Transforms"), in this order:
	// SampleDimensionality ("Vertex" 1, "Surface" 2, "Volume" 3), ShapeType
	// ("BOX" 0 .. "MESH" 6), BoxDimensions, Radius, InnerRadius,
	// NormalizedInnerRadius (transient: recomputed on reload), Height,
	// Hemisphere, NonUniformScale, MeshResource, MeshScale, MeshSamplingMode
	// ("Fast", "Uniform", "Weighted"), SubMeshMode ("SingleSubmesh",
	// "AllSubmeshesAtLOD", "AllSubmeshes"), SubMeshIndex, SubMeshLODLevel,
	// SubMeshWeight ("NoWeight", "Surface", "Volume"), DefaultUvStream,
	// DefaultColorStream, DensityColorStream, DensityChannel, TransformTranslate,
	// TransformRotate, Position, Orientation (Euler degrees).
	//
	// Every field but the first two and the transforms has a state: 0 in use,
	// 1 not used with the other settings, 2 not applying to the shape type
	// (FieldState); walks over fields skip the ones that are not 0.
	//
	// Edits reach the live shape through each field's after-change action:
	// sizes are written into the shape in place, a shape-type or mesh change
	// builds a new one; the sampler descriptor is updated in place. Radius,
	// InnerRadius and NormalizedInnerRadius follow each other (an InnerRadius
	// above Radius is refused). Placement changes only rebuild the matrix the
	// sampler descriptor points at. A MESH descriptor loads its mesh through the
	// resource manager of its object context and follows its reloads; the
	// "Weighted" mode keeps one pair of density tables per selected sub-mesh,
	// which its mesh shapes point at (so a shape using them must not outlive
	// the descriptor). The descriptor follows the global coordinate frame from
	// construction to destruction.

	class CResourceDescriptor_Shape : public HBO::TBaseObjectConstructor<CResourceDescriptor_Shape>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Shape>, public CBasicTransformsStorageHelper
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Shape);
	public:
		enum EField : u32
		{
			Field_SampleDimensionality = 0, Field_ShapeType, Field_BoxDimensions, Field_Radius, Field_InnerRadius,
			Field_NormalizedInnerRadius, Field_Height, Field_Hemisphere, Field_NonUniformScale, Field_MeshResource,
			Field_MeshScale, Field_MeshSamplingMode, Field_SubMeshMode, Field_SubMeshIndex, Field_SubMeshLODLevel,
			Field_SubMeshWeight, Field_DefaultUvStream, Field_DefaultColorStream, Field_DensityColorStream,
			Field_DensityChannel, Field_TransformTranslate, Field_TransformRotate, Field_Position, Field_Orientation,
			__MaxFields
		};
		enum ESampleDimensionality : u32 { Sample_Vertex = 1, Sample_Surface = 2, Sample_Volume = 3 };
		enum ESamplingMode : u32 { Sampling_Fast = 0, Sampling_Uniform = 1, Sampling_Weighted = 2 };
		enum ESubMeshMode : u32 { SubMesh_Single = 0, SubMesh_AllAtLOD = 1, SubMesh_All = 2 };
		enum ESubMeshWeight : u32 { Weight_None = 0, Weight_Surface = 1, Weight_Volume = 2 };

		// Per selected sub-mesh, with the "Weighted" mode: the surface table
		// weighted by the density colour channel and the volume table (owned,
		// each possibly null).
		struct SMeshDensitySamplers
		{
			CProbabilityFunction1D_O1	*m_SurfaceDensity = nullptr;
			CProbabilityFunction1D_O1	*m_VolumeDensity = nullptr;
		};

		typedef TCallbackChain<CResourceDescriptor_Shape*>	CShapeRebuiltChain;

		CResourceDescriptor_Shape();
		~CResourceDescriptor_Shape() override;

		void		VirtualUnlink() override;
		// OnReloaded.
		bool		Build() override;
		bool		IsEquivalent(const CResourceDescriptor *other) const override;

		// Makes a freshly loaded descriptor consistent and builds its shape and
		// sampler descriptor (loading the mesh of a MESH descriptor); true.
		bool		OnReloaded();
		// The rotation rows and translation into the own matrix, then into the shape.
		void		BuildTransforms(CFloat4x4 &outMatrix) override;
		// Scales the size fields of the current shape type (through their actions).
		virtual void	ApplyScale(const CFloat3 &scale);
		// A new shape of the fields (loads the mesh of a MESH descriptor when none
		// is held; tells the rebuild subscribers first); not stored.
		virtual TRefPtr<CShapeDescriptor>	AllocNewDescriptor();

		// The sampler descriptor held afterwards (null without a shape).
		CParticleSamplerDescriptor_Shape_Default	*_CreateOrUpdateSamplerDescriptor(bool rebind);
		// A sampler descriptor of the shape and matrix, not stored.
		PParticleSamplerDescriptor_Shape_Default	NewDefaultDescriptor();

		static u32	FieldIndex(CStringView name);
		// 0 in use, 1 inactive with the other settings, 2 not applying (always 0
		// for the fields without state).
		u32			FieldState(u32 fieldIndex) const;

		// A mesh resource taken as if loaded (no resource manager: hosts and
		// tools holding their own), followed like a loaded one; null drops it.
		void		SetMeshResource(CResourceMesh *mesh);
		CResourceMesh	*MeshResource() const { return m_Mesh.Get(); }
		// A mesh resource with content is held.
		bool		MeshResourceLoaded() const { return m_Mesh.Get() != nullptr && !m_Mesh->Empty(); }
		// The built shape, null until built and after a failed build.
		CShapeDescriptor	*Shape() const { return m_Shape.Get(); }
		TMemoryView<const SMeshDensitySamplers>	DensitySamplers() const { return m_DensitySamplers.View(); }

		// Fired with this descriptor when a new shape is built and after every
		// accepted mesh-setting change.
		CShapeRebuiltChain	m_OnShapeRebuilt;

		// Saved fields (Position and Orientation live in the transforms part).
		u32			m_SampleDimensionality = 0;
		u32			m_ShapeType = 0;
		CFloat3		m_BoxDimensions = CFloat3(0.0f);
		float		m_Radius = 0.0f;
		float		m_InnerRadius = 0.0f;
		float		m_NormalizedInnerRadius = 0.0f;
		float		m_Height = 0.0f;
		bool		m_Hemisphere = false;
		CFloat3		m_NonUniformScale = CFloat3(0.0f);
		CString		m_MeshResource;
		CFloat3		m_MeshScale = CFloat3(0.0f);
		u32			m_MeshSamplingMode = 0;
		u32			m_SubMeshMode = 0;
		u32			m_SubMeshIndex = 0;
		u32			m_SubMeshLODLevel = 0;
		u32			m_SubMeshWeight = 0;
		u32			m_DefaultUvStream = 0;
		u32			m_DefaultColorStream = 0;
		u32			m_DensityColorStream = 0;
		u32			m_DensityChannel = 0;
		bool		m_TransformTranslate = true;
		bool		m_TransformRotate = true;

		// Building (resource_desc_shape_build.cpp).
		TRefPtr<CShapeDescriptor>	_AllocNewDescriptorImpl();
		bool		_GetAndPrepareMeshes(TArray<PMeshNew> &outMeshes);
		bool		_LoadMesh(bool forceReload);
		void		_OnResourceReloaded(CResourceMesh *resource);
		bool		_RebuildShape();
		bool		_OnMeshModified();
		bool		_OnMeshSamplingModeModified();
		bool		_OnDensityModified();
		void		_BroadcastShapeRebuilt();
		u32			_SelectedSubMeshIndex() const;
		u32			_SelectedLODLevel() const;

		// Field rules (resource_desc_shape_rules.cpp).
		bool		_OnSampleDimensionalityModified();
		bool		_OnBoxDimensionsModified();
		bool		_OnRadiusModified();
		bool		_OnInnerRadiusModified();
		bool		_OnNormalizedInnerRadiusModified();
		bool		_OnHeightModified();
		bool		_OnHemisphereModified();
		bool		_OnNonUniformScaleModified();
		bool		_OnMeshScaleModified();
		bool		_OnDefaultStreamsModified();
		bool		_OnPositionModified();
		bool		_OnOrientationModified();
		void		_OnCoordinateFrameModified(ECoordinateFrame frame);

	private:
		template<u32 _Field>
		bool		_IsIgnored() { return FieldState(_Field) != 0; }
		// Writes a field by number through the object system (its action runs).
		template<typename T>
		bool		_SetField(u32 index, const T &value) { return SetField(index, &value); }
		// Subscribes to, or unsubscribes from, the held mesh's reloads.
		void		_SubscribeMesh();
		void		_UnsubscribeMesh();
		// Points the mesh shapes of m_Shape at no density table.
		void		_DetachDensityTables();
		void		_FreeDensitySamplers(u32 from);

		bool						m_SyncingInnerRadius = false;
		TResourcePtr<CResourceMesh>	m_Mesh;
		TArray<SMeshDensitySamplers>	m_DensitySamplers;
		TRefPtr<CShapeDescriptor>	m_Shape;
	};
	typedef TRefPtr<CResourceDescriptor_Shape>	PResourceDescriptor_Shape;

	class CParticleSamplerCPU_Shape : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Shape() override;
		const char	*KindName() const override { return "Shape"; }

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Shape>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);

		// The shape of the effective sampler descriptor, or null.
		CShapeDescriptor	*Shape() const;

		// Copied from the resource at creation.
		u32			m_SampleDimensionality = 0;
		bool		m_TransformRotate = true;
		bool		m_TransformTranslate = true;
	};
	typedef TRefPtr<CParticleSamplerCPU_Shape>	PParticleSamplerCPU_Shape;

	class CParticleNodeSamplerData_Shape : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Shape>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Shape);
	public:
		typedef Compiler::IR::CRegID	CRegID;

		CParticleNodeSamplerData_Shape();
		~CParticleNodeSamplerData_Shape() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		void			HashSpecificData(CMD5 &md5) override;
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Shape	*ResourceDesc_Shape() const { return _KindDescriptor<CResourceDescriptor_Shape>(); }

		static TRefPtr<CParticleNodeSamplerData_Shape>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();
		// The namespace "shape" and the enumeration "shapeType".
		static bool		DeclareShapeHelpers(SCompilerEnvironment &environment);

		// The symbol of an effect attribute sampler of data type 15 (nothing for
		// id 0), and the declaration both forms share.
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry, CStringId nameId,
									   bool overridable, CParticleSamplerCPU *sampler);

		// Node builders of the inline "shape" functions.
#define QW_SHAPE_BUILDER(name)	static CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, \
																CStringId nameId, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args, \
																SCompilerASTSymbolDomains &domains)
		QW_SHAPE_BUILDER(_ShapeExpandAsInt);
		QW_SHAPE_BUILDER(_ShapeExpandAsFloat);
		QW_SHAPE_BUILDER(_ShapeExpandMeshVertexPCoords);
		QW_SHAPE_BUILDER(_ShapeExpandMeshSurfacePCoords);
		QW_SHAPE_BUILDER(_ShapeExpandIsValidMeshSurface);
#undef QW_SHAPE_BUILDER

		// Compiler hooks of the "samplerShape" members.
		static bool		_ShapeFoldSamplePosition(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
												 const SCompilerIRConstant *const *constants, u32 count, u32 out[4], u32 &outOperand);
		static bool		_ShapeFoldContains(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
										   const SCompilerIRConstant *const *constants, u32 count, u32 out[4], u32 &outOperand);
		static bool		_ShapeFoldIntersect(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
											const SCompilerIRConstant *const *constants, u32 count, u32 out[4], u32 &outOperand);
		static bool		_ShapeRangeSamplePosition(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
												  const Compiler::IR::SOp_Generic *op, SValueRange *outRange);
		static bool		_ShapeDropContext1(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeDropContext2(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeRewriteDistanceField(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeRewriteSampleFromPCoords(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeMergeIntersect(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		// No shape, or an analytic shape of zero size (meshes never are).
		static bool		_ShapeIsDegenerate(const CShapeDescriptor *shape);
		static const CShapeDescriptor	*_BoundShape(const CParticleSamplerCPU_Shape &sampler);
		// Whether the result of the `intersectPCoords` call at `definition` is
		// read by anything but w swizzles and `sampleNormal` calls on the same
		// sampler (directly, or through swizzles, constructions and
		// reinterpretations that only feed such calls); the readers to rewrite.
		static bool		_ShapeHasForeignUse(const CCompilerIRFunctionEditor &editor, u32 definition, u32 sampler, TArray<u32> &outNormals, TArray<u32> &outWSwizzles);
		// Serves the normals (xyz) and the distance (w as int) from `hit`.
		static u32		_ShapeRedirectReaders(CCompilerIRFunctionEditor &editor, CRegID hit, TArray<u32> &normals, TArray<u32> &wSwizzles);

		PParticleSamplerCPU_Shape	m_CachedSampler;
	};
}
