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

	// The runtime sampler descriptor of shape samplers: the operations that
	// every shape script function ends in. Views are strided (pointer, count,
	// stride in bytes); an operation answering false wrote nothing useful and
	// the caller zero-fills (or, for Intersect, fills with misses). The
	// abstract form refuses everything; the default kind implements it over a
	// CShapeDescriptor.
	//
	// Parametric coordinates (PCoords) travel in CFloat3 slots holding three
	// 32-bit words in the shape's own encoding (int3 in scripts).
	class CParticleSamplerDescriptor_Shape : public CParticleSamplerDescriptor
	{
	public:
		enum EDimensionality : s32 { Dimensionality_Vertex = 1, Dimensionality_Surface = 2, Dimensionality_Volume = 3 };
		// The attribute kinds of SampleAttribute (the shapes' sample kinds 1 to 6).
		enum EAttribute : s32 { Attribute_Position = 1, Attribute_Normal, Attribute_Tangent, Attribute_Texcoord, Attribute_Color, Attribute_Velocity };
		// GetAxis directions.
		enum EAxisDirection : s32 { Axis_Left = 0, Axis_Right, Axis_Down, Axis_Up, Axis_Backward, Axis_Forward };

		explicit CParticleSamplerDescriptor_Shape(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_Shape() override {}

		// Bytes used by the object itself.
		virtual u32		MemoryFootprint() const = 0;

		// Properties: each fills its whole view with one value and answers true,
		// or answers false leaving the view untouched (a packed, non-empty view
		// and a shape of an accepted type are needed; see the default kind).
		virtual bool	GetSurface(const TStridedMemoryView<float> &out) const { (void)out; return false; }
		virtual bool	GetVolume(const TStridedMemoryView<float> &out) const { (void)out; return false; }
		virtual bool	GetBoundsMin(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetBoundsMax(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetRadius(const TStridedMemoryView<float> &out) const { (void)out; return false; }
		virtual bool	GetInnerRadius(const TStridedMemoryView<float> &out) const { (void)out; return false; }
		virtual bool	GetHeight(const TStridedMemoryView<float> &out) const { (void)out; return false; }
		virtual bool	GetVertexCount(const TStridedMemoryView<s32> &out) const { (void)out; return false; }
		virtual bool	GetTriangleCount(const TStridedMemoryView<s32> &out) const { (void)out; return false; }
		virtual bool	GetTetraCount(const TStridedMemoryView<s32> &out) const { (void)out; return false; }
		virtual bool	GetMeshScale(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetBoxDimensions(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetShapeType(const TStridedMemoryView<s32> &out) const { (void)out; return false; }
		virtual bool	GetPosition(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetAxisSide(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetAxisVertical(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetAxisDepth(const TStridedMemoryView<CFloat3> &out) const { (void)out; return false; }
		virtual bool	GetAxis(const TStridedMemoryView<CFloat3> &out, s32 direction) const { (void)out; (void)direction; return false; }

		// Mesh conversions, forwarded to the shape.
		virtual bool	SampleSurfacePCoordsFromUV(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat2> &uvs) const { (void)outPCoords; (void)uvs; return false; }
		virtual bool	MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &outIds, const TStridedMemoryView<const s32> &triangleIds) const { (void)outIds; (void)triangleIds; return false; }
		virtual bool	MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &outIds, const TStridedMemoryView<const s32> &tetraIds) const { (void)outIds; (void)tetraIds; return false; }

		// Spatial queries in world space (under the descriptor transform).
		// Project: a float4 result gets (vector to the projection, distance), an
		// int3 result the PCoords of the projected location; other tags false.
		virtual bool	Project(const SParticleEvaluationBuffer &out, const TStridedMemoryView<const CFloat3> &positions) const { (void)out; (void)positions; return false; }
		virtual bool	ProjectBoth(const TStridedMemoryView<CFloat4> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat3> &positions) const { (void)outProjection; (void)outPCoords; (void)positions; return false; }
		// `flag` goes to the shape unchanged (the mesh shape reads it as two-sided).
		virtual bool	RayTracePacket(const SRayPacket &packet, const SRayTraceResults &results, bool flag) const { (void)packet; (void)results; (void)flag; return false; }

		// Random PCoords for every element of the output (dimensionality 1 to 3),
		// independent of the descriptor transform.
		virtual bool	SamplePCoords(const TStridedMemoryView<CFloat3> &outPCoords, s32 dimensionality, const CParticleRandomContext *random) const { (void)outPCoords; (void)dimensionality; (void)random; return false; }
		// One attribute (EAttribute) per output element, at the given PCoords
		// (empty: random locations from `random`; stride 0: one location for
		// all). The stream index (kInvalidIndex: the default one) selects the
		// texcoord or colour stream of meshes and collections. The flags say
		// whether the shape's translation and rotation/scale apply.
		virtual bool	SampleAttribute(const SStridedView &out, const TStridedMemoryView<const CFloat3> &pcoords, s32 attribute, u32 streamIndex, s32 dimensionality,
										const CParticleRandomContext *random, bool translate, bool rotate) const
		{ (void)out; (void)pcoords; (void)attribute; (void)streamIndex; (void)dimensionality; (void)random; (void)translate; (void)rotate; return false; }

		virtual bool	DistanceField(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &positions) const { (void)out; (void)positions; return false; }
		// One 32-bit boolean word per position (all bits set inside).
		virtual bool	Contains(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const CFloat3> &positions) const { (void)out; (void)positions; return false; }
		// Ray casts, one float4 per ray: a hit is (normal, distance), or with
		// `pcoords` (the hit's PCoords words, distance); a miss is (1, 0, 0, +inf),
		// or (0, 0, 0, +inf) with `pcoords`. Rays are min(starts, directions);
		// the output must be 16-byte aligned, packed (stride 16) and hold them
		// all. A per-ray flag of 0 skips the ray; a stride-0 flag of 0 answers
		// false without casting.
		virtual bool	Intersect(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat3> &starts, const TStridedMemoryView<const CFloat3> &directions,
								  const TStridedMemoryView<const float> &lengths, const TStridedMemoryView<const u32> &rayFlags, bool flag, bool pcoords) const
		{ (void)out; (void)starts; (void)directions; (void)lengths; (void)rayFlags; (void)flag; (void)pcoords; return false; }
		// A mesh (or the first member of a collection) over a triangle-list mesh.
		virtual bool	IsTriangleListMesh() const { return false; }

		virtual bool	IsValid() const = 0;
	};

	// The default kind: a shape (may be null: every operation needing it then
	// answers false) and pointers, not owned, to its world transform (null:
	// identity), its previous transform (kept for hosts, not read here) and its
	// angular and linear velocities (null: zero). Whoever sets a pointer keeps
	// the value alive while the descriptor is used, and does not change it while
	// an evaluation runs. Transforms are row matrices: rows 0-2 the axes (with
	// scale), row 3 the translation.
	//
	// Properties check, in order: a shape (not for GetPosition and the axes),
	// a non-null view, a count other than 0, a packed stride (4 bytes for float
	// and int, 12 for float3), then the shape type: radius for sphere,
	// ellipsoid, cylinder, capsule and cone; inner radius for the first four;
	// height for cylinder, capsule and cone; vertex, triangle and tetrahedron
	// counts and mesh scale for meshes and collections; box dimensions for
	// boxes. GetAxisSide, GetAxisVertical and GetAxisDepth write the rows of the
	// global frame's side, up and depth axes (without their sign) at any stride
	// and always answer true. GetAxis(d) is sign(i) x row |i| - 1 for the signed
	// component index i of direction d in the global frame, read per call.
	//
	// Sampling passes the shape a matrix made of the descriptor transform's
	// rows 0-2 when `rotate` is set (else identity rows), and its row 3 when
	// `translate` is set and the attribute is a position or a velocity (else
	// (0, 0, 0, 1)). Velocities get the shape's motion added: the linear
	// velocity everywhere, and the angular velocity's w x (p - c) when PCoords
	// are given (a second position pass, reported once as a slow path). A shape
	// whose kinds mask has no velocity is not asked for velocities: their base
	// is zero.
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

		bool	GetSurface(const TStridedMemoryView<float> &out) const override;
		bool	GetVolume(const TStridedMemoryView<float> &out) const override;
		bool	GetBoundsMin(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetBoundsMax(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetRadius(const TStridedMemoryView<float> &out) const override;
		bool	GetInnerRadius(const TStridedMemoryView<float> &out) const override;
		bool	GetHeight(const TStridedMemoryView<float> &out) const override;
		bool	GetVertexCount(const TStridedMemoryView<s32> &out) const override;
		bool	GetTriangleCount(const TStridedMemoryView<s32> &out) const override;
		bool	GetTetraCount(const TStridedMemoryView<s32> &out) const override;
		bool	GetMeshScale(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetBoxDimensions(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetShapeType(const TStridedMemoryView<s32> &out) const override;
		bool	GetPosition(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetAxisSide(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetAxisVertical(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetAxisDepth(const TStridedMemoryView<CFloat3> &out) const override;
		bool	GetAxis(const TStridedMemoryView<CFloat3> &out, s32 direction) const override;

		bool	SampleSurfacePCoordsFromUV(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat2> &uvs) const override;
		bool	MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &outIds, const TStridedMemoryView<const s32> &triangleIds) const override;
		bool	MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &outIds, const TStridedMemoryView<const s32> &tetraIds) const override;

		bool	Project(const SParticleEvaluationBuffer &out, const TStridedMemoryView<const CFloat3> &positions) const override;
		bool	ProjectBoth(const TStridedMemoryView<CFloat4> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat3> &positions) const override;
		bool	RayTracePacket(const SRayPacket &packet, const SRayTraceResults &results, bool flag) const override;

		bool	SamplePCoords(const TStridedMemoryView<CFloat3> &outPCoords, s32 dimensionality, const CParticleRandomContext *random) const override;
		bool	SampleAttribute(const SStridedView &out, const TStridedMemoryView<const CFloat3> &pcoords, s32 attribute, u32 streamIndex, s32 dimensionality,
								const CParticleRandomContext *random, bool translate, bool rotate) const override;

		bool	DistanceField(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &positions) const override;
		// True whatever the shape answered.
		bool	Contains(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const CFloat3> &positions) const override;
		bool	Intersect(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat3> &starts, const TStridedMemoryView<const CFloat3> &directions,
						  const TStridedMemoryView<const float> &lengths, const TStridedMemoryView<const u32> &rayFlags, bool flag, bool pcoords) const override;
		bool	IsTriangleListMesh() const override;

		bool	IsValid() const override { return true; }

		// The descriptor transform, or the identity.
		CFloat4x4	Transform() const;
		// The matrix the shape samples an attribute under (see above).
		CFloat4x4	EffectiveMatrix(s32 attribute, bool translate, bool rotate) const;
		// The velocity step of SampleAttribute: adds the shape's motion to the
		// velocities the shape wrote (when its kinds mask says it writes them)
		// or to zero.
		// The shape's kinds mask has the velocity bit for that dimensionality
		// (the low half for vertices and surfaces, the high half for volumes).
		bool		_ShapeWritesVelocities(s32 dimensionality) const;
		bool		_AddShapeMotion(const CFloat4x4 &matrix, const SStridedView &out, const TStridedMemoryView<const CFloat3> &pcoords, s32 dimensionality, bool translate, bool rotate) const;

		TRefPtr<CShapeDescriptor>	m_Shape;
		const CFloat4x4				*m_Transforms = nullptr;
		const CFloat4x4				*m_PrevTransforms = nullptr;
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

		// Derives NormalizedInnerRadius (never saved) from the loaded radii.
		bool		VirtualLink() override;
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
		// InnerRadius / Radius into the ratio (direct), unless Radius is 0.
		void		_DeriveNormalizedInnerRadius();

		bool						m_SyncingInnerRadius = false;
		TResourcePtr<CResourceMesh>	m_Mesh;
		TArray<SMeshDensitySamplers>	m_DensitySamplers;
		TRefPtr<CShapeDescriptor>	m_Shape;
	};
	typedef TRefPtr<CResourceDescriptor_Shape>	PResourceDescriptor_Shape;

	// The runtime CPU sampler of shapes ("Shape").
	//
	// An inline sampler (Create without a shape resource descriptor in the
	// declaration) owns its descriptor: a mesh shape over the first batch of
	// sub-mesh 0 of the mesh at the declaration's path, loaded through the
	// resource manager passed as the factory's argument (none, or an empty
	// path: an empty mesh shape). It listens to that mesh's reloads and rebuilds
	// the shape in place, so reloads must not overlap evaluations reading it;
	// it samples in Surface dimensionality with both transform flags set.
	// A resource sampler copies the resource's "SampleDimensionality",
	// "TransformRotate" and "TransformTranslate" once and samples its default
	// descriptor.
	class CParticleSamplerCPU_Shape : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);
		// Removes this sampler's reload listener from its mesh, then unloads it.
		~CParticleSamplerCPU_Shape() override;
		const char	*KindName() const override { return "Shape"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_Shape; }
		// The sampler object alone, nothing of its descriptor or mesh.
		SMemoryFootprint	MemoryFootprint() const override;

		// `argument` is the CResourceManager inline samplers load their mesh
		// with (may be null).
		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Shape>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);

		// The shape of the effective sampler descriptor, or null.
		CShapeDescriptor	*Shape() const;
		// The matrix its positions are sampled under: the effective sampler
		// descriptor's shape transform without the rotation or the translation
		// this sampler does not take; the identity without a shape descriptor.
		CFloat4x4			PositionMatrix() const;

		// The listener of the inline sampler's mesh.
		void		_OnResourceReloaded(CResourceMesh *resource);
		// Replaces the own descriptor's shape by a mesh shape over the first
		// batch of sub-mesh 0 of m_Resource (an empty mesh shape without one).
		void		_RebuildShape();
		// The three settings from the resource descriptor again; true.
		bool		_CopyResourceSettings();

		// Dimensionality of "samplePCoords" and of the attribute functions that
		// name none (read at every call).
		s32			m_SampleDimensionality = CParticleSamplerDescriptor_Shape::Dimensionality_Surface;
		bool		m_TransformRotate = false;
		bool		m_TransformTranslate = false;
		// The inline sampler's mesh and its path (for messages).
		TResourcePtr<CResourceMesh>	m_Resource;
		CString		m_MeshPath;

		// Script entries. Each writes every element of its result: runs of
		// particles that share one descriptor (an effect instance's override of
		// the shape kind, else SamplerDescriptor) get one descriptor call each,
		// and a run without a descriptor, or whose operation refuses, is zeroed
		// (ray casts: written as misses, (1, 0, 0, +inf)).

		// One attribute (the shapes' sample kinds 1 to 6) per element, at the
		// given coordinates (12-byte elements tagged float3; empty: at random
		// locations drawn from `random`; stride 0: one location for all).
		void		_SampleAttribute(const CParticleContext *context, const CParticleRandomContext *random, u32 attribute, u32 streamIndex,
									 const SParticleEvaluationBuffer &output, const SParticleEvaluationBuffer &pcoords, s32 dimensionality) const;
		// The same, answering whether every run was sampled (the runs that were
		// not are zeroed all the same).
		bool		_SampleAttributeChecked(const CParticleContext *context, const CParticleRandomContext *random, u32 attribute, u32 streamIndex,
											const SParticleEvaluationBuffer &output, const SParticleEvaluationBuffer &pcoords, s32 dimensionality) const;
		// Run [first, end) of _SampleAttribute with its descriptor; false to zero it.
		bool		_SampleAttributeRange(const CParticleRandomContext *random, u32 attribute, u32 streamIndex, const SParticleEvaluationBuffer &output,
										  const SParticleEvaluationBuffer &pcoords, s32 dimensionality, u32 first, u32 end,
										  const CParticleSamplerDescriptor_Shape_Default *desc) const;
		// Random coordinates (a float3-tagged result). One failed run clears
		// the whole result.
		void		_SamplePCoords(const CParticleContext *context, const CParticleRandomContext *random, const SParticleEvaluationBuffer &result, s32 dimensionality) const;
		// Property `property` of the 23 "samplerShape" properties ("surface"
		// 0 ... "position" 22, in registration order); the result's tag must
		// be the property's type.
		void		_EvalProperty(const CParticleContext *context, const SParticleEvaluationBuffer &result, u32 property) const;
		// Query `query` of one input stream, in registration order: surface
		// coordinates from UVs 0, triangle and tetrahedron vertex ids 1 and 2,
		// distance field 3, containment 4, projection 5 (float4) and 6 (PCoords).
		void		_Query(const CParticleContext *context, const SParticleEvaluationBuffer &result, const SParticleEvaluationBuffer &input, u32 query) const;

		// Both projections of float3 positions at once: the vector to the
		// projection and its distance (float4), and the projection's
		// coordinates (int3); a failed run is zeroed in both.
		void		_ProjectBoth(const CParticleContext *context, const SParticleEvaluationBuffer &outProjection, const SParticleEvaluationBuffer &outPCoords,
								 const SParticleEvaluationBuffer &positions) const;

		// The streams of a ray cast: one float4 result per ray, float3 starts
		// and directions, float lengths, int per-ray flags (0 skips a ray), and
		// the flag handed to the shape.
		struct SShapeRays
		{
			SParticleEvaluationBuffer	m_Result;
			SParticleEvaluationBuffer	m_Starts;
			SParticleEvaluationBuffer	m_Directions;
			SParticleEvaluationBuffer	m_Lengths;
			SParticleEvaluationBuffer	m_Flags;
			bool						m_Flag = false;
		};
		// Hit normals (or, IntersectPCoords, the hit's coordinates) and
		// distances. The rays are cast in packets of up to 128, each traced
		// through RayTracePacket.
		void		Intersect(const CParticleContext *context, const SShapeRays &rays) const;
		void		IntersectPCoords(const CParticleContext *context, const SShapeRays &rays) const;

		// Traces a packet whose ray i belongs to particle first + i of the
		// context: each run of rays whose particles share a descriptor is traced
		// by that descriptor's shape under its transform, as a packet of its own
		// (a slice of this one, with its own bounds). The record receives the
		// hit distances and the normals or the hits' coordinates, whichever it
		// points at; a run without a descriptor, or whose descriptor has no
		// shape, keeps its results as they were (misses). `flag` goes to the
		// shapes (the mesh reads it as two-sided).
		void		RayTracePacket(const CParticleContext *context, const SRayPacket &packet, const SRayTraceResults &results, bool flag, u32 first = 0) const;

	private:
		void		_IntersectEntry(const CParticleContext *context, const SShapeRays &rays, bool pcoords) const;
		// RayTracePacket, calling untraced(a, b) for each run of rays [a, b)
		// that no shape traced.
		template<typename _Untraced>
		void		_TraceRuns(const CParticleContext *context, const SRayPacket &packet, const SRayTraceResults &results, bool flag, u32 first, _Untraced &&untraced) const;
		void		_ListenToResource();
		void		_StopListening();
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
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_Shape>(); }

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
